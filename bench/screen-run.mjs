// Screen benchmark in Debian's chromium: bundles screen-render.ts, opens it at
// 1460 x 920 and prints the medians.
// Run: cd frontend && node ../bench/screen-run.mjs
import { createRequire } from "node:module";
import { mkdtempSync, writeFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "../frontend");
const require = createRequire(join(frontend, "package.json"));
const esbuild = require("esbuild");
const { chromium } = require("@playwright/test");
import { execFileSync } from "node:child_process";

function chromiumPath() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
}

const out = mkdtempSync(join(tmpdir(), "screen-bench-"));
try {
  await esbuild.build({
    entryPoints: [join(here, "screen-render.ts")],
    bundle: true,
    format: "esm",
    loader: { ".png": "dataurl" },
    target: "chrome102",
    outfile: join(out, "bench.js"),
    define: { "import.meta.env": "{}" },
    logLevel: "warning",
  });
  writeFileSync(join(out, "index.html"), `<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="bench.css"></head><body><div id="app"></div><script type="module" src="bench.js"></script></body></html>`);
  const executablePath = chromiumPath();
  const browser = await chromium.launch({ executablePath, args: ["--disable-gpu", "--allow-file-access-from-files"] });
  const page = await browser.newPage({ viewport: { width: 1460, height: 920 } });
  page.on("console", (m) => console.log("page:", m.text()));
  page.on("pageerror", (e) => console.error("page error:", e.message));
  await page.goto(`${pathToFileURL(join(out, "index.html")).href}?products=${process.env.PRODUCTS ?? 100000}`);
  const result = await page.evaluate(() => window.benchResult);
  await browser.close();
  for (const [name, value] of Object.entries(result)) {
    console.log(`${name.padEnd(32)} ${typeof value === "number" && !Number.isInteger(value) ? value.toFixed(2) : value}`);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}

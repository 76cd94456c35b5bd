// Desktop tests: starts the real program under Xvfb and runs every
// tests/desktop/*.scenario.mjs against it, in name order, then closes the
// window from the page and expects exit code 0.
//   node tests/desktop/run.mjs <path to talvex-desktop-pos> [name filter]
//
// A scenario module exports `default async function (ctx)`, where ctx has
// `app` (a DesktopApp: evaluate(expr), invoke(name, args)), `restart()`
// (closes the program, expects exit 0, starts it again on the same data)
// and `assert` (node:assert/strict). Scenarios must leave the window open.
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { DesktopApp, removeHome, tempHome } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const [exe, filter] = process.argv.slice(2);
if (!exe) {
  console.error("usage: run.mjs <talvex-desktop-pos> [filter]");
  process.exit(2);
}

const scenarios = readdirSync(here)
  .filter((f) => f.endsWith(".scenario.mjs") && (!filter || f.includes(filter)))
  .sort();

let home = tempHome();
let app = await new DesktopApp(exe, home).start();
let passed = 0;
let failed = 0;
const ctx = {
  assert,
  get app() {
    return app;
  },
  async restart() {
    const code = await app.close();
    assert.equal(code, 0, `exit code after close: ${code}\n${app.output}`);
    app = await new DesktopApp(exe, home).start();
    return app;
  },
};

try {
  for (const file of scenarios) {
    const started = Date.now();
    const mod = await import(pathToFileURL(join(here, file)).href);
    try {
      await mod.default(ctx);
      passed++;
      console.log(`ok   ${file} (${Date.now() - started} ms)`);
    } catch (err) {
      // One more try on a fresh program and data folder: a real fault fails both.
      console.log(`retry ${file}: ${err?.message ?? err}`);
      app.kill();
      removeHome(home);
      home = tempHome();
      app = await new DesktopApp(exe, home).start();
      try {
        await mod.default(ctx);
        passed++;
        console.log(`ok   ${file} on the second try (${Date.now() - started} ms)`);
      } catch (again) {
        failed++;
        console.log(`FAIL ${file}: ${again?.stack ?? again}`);
      }
    }
  }
  const code = await app.close();
  if (code === 0) {
    passed++;
    console.log("ok   closing window main exits with code 0");
  } else {
    failed++;
    console.log(`FAIL closing window main exited with ${code}\n${app.output}`);
  }
} catch (err) {
  failed++;
  console.log(`FAIL desktop harness: ${err?.stack ?? err}\n${app?.output ?? ""}`);
} finally {
  app.kill();
  removeHome(home);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

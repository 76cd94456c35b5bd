// Builds the front end with lit-html drawing every section of the screen, not
// only the product picker (the benchmark's comparison only), and embeds it in
// a second program:
//   node bench/renderer-lit/build.mjs     -> build-lit/talvex-desktop-pos
import { execFileSync } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const frontend = join(repo, "frontend");
const { build } = await import(pathToFileURL(join(frontend, "node_modules/vite/dist/node/index.js")).href);
const swaps = {
  [join(frontend, "src/shell/patch.ts")]: join(here, "patch.ts"),
};
const dist = join(repo, "build-lit/dist");
await build({
  configFile: join(frontend, "vite.config.ts"),
  root: frontend,
  logLevel: "warn",
  plugins: [
    {
      name: "renderer-lit-swap",
      enforce: "pre",
      async resolveId(source, importer, options) {
        const found = await this.resolve(source, importer, { ...options, skipSelf: true });
        const to = found && swaps[found.id];
        return to && importer !== to ? to : null;
      },
    },
  ],
  resolve: { alias: [{ find: /^lit-html$/, replacement: join(frontend, "node_modules/lit-html/lit-html.js") }] },
  build: { outDir: dist, emptyOutDir: true },
});
const out = join(repo, "build-lit");
execFileSync("cmake", ["-S", repo, "-B", out, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", `-DTALVEX_DIST_DIR=${dist}`], { stdio: "inherit" });
execFileSync("cmake", ["--build", out, "-j4", "--target", "talvex-desktop-pos"], { stdio: "inherit" });
console.log(`built ${join(out, "talvex-desktop-pos")}`);

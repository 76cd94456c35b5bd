import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";

// The page's first script is an entry of its own, put ahead of the program's in
// the built page: both load side by side and it runs as soon as it is here.
function earlyScriptFirst(): Plugin {
  return {
    name: "early-script-first",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const early = Object.values(ctx.bundle ?? {}).find((c) => c.type === "chunk" && c.isEntry && c.name === "early");
        const program = html.indexOf('<script type="module"');
        if (!early || program < 0) throw new Error("The early script could not be put ahead of the program's.");
        const tag = `<script type="module" crossorigin src="/${early.fileName}"></script>\n    `;
        return html.slice(0, program) + tag + html.slice(program);
      },
    },
  };
}

// The desktop web view is Chromium 102; nothing newer may reach the bundle.
export default defineConfig({
  root: ".",
  base: "/",
  plugins: [earlyScriptFirst()],
  build: {
    target: "chrome102",
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        early: fileURLToPath(new URL("src/early.ts", import.meta.url)),
      },
    },
  },
  esbuild: { target: "chrome102" },
});

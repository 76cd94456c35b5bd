import { defineConfig } from "vite";

// The desktop web view is Chromium 102; nothing newer may reach the bundle.
export default defineConfig({
  root: ".",
  base: "/",
  build: {
    target: "chrome102",
    outDir: "../dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  esbuild: { target: "chrome102" },
});

import { defineConfig } from "@playwright/test";
import { chromiumPath } from "./e2e/support/chromium";

// A free port can be chosen so that two runs on one machine do not collide.
const port = Number(process.env.E2E_PORT ?? 4173);

// Debian's chromium from PATH: Playwright cannot download its own here.
export default defineConfig({
  testDir: "./e2e",
  timeout: 60_000,
  fullyParallel: false,
  workers: 4,
  // One retry on CI, so one slow moment of a loaded machine does not fail the
  // run; a real fault fails both tries.
  retries: process.env.CI ? 1 : 0,
  reporter: [["list"]],
  use: {
    baseURL: `http://127.0.0.1:${port}`,
    launchOptions: {
      executablePath: chromiumPath(),
      args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
    },
    trace: "off",
  },
  webServer: {
    command: `npx vite preview --host 127.0.0.1 --port ${port} --strictPort`,
    url: `http://127.0.0.1:${port}/index.html`,
    reuseExistingServer: false,
    timeout: 60_000,
  },
});

// The real program signs in to a fake tenant, waits for the register's
// approval and reaches the point of sale; the title bar's window controls
// work; a screenshot of the ready screen is kept as a test artefact.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { startRecorder } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, "..", "..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(app, expression, what, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    // A reload (sign-out) drops the page's context for a moment.
    const value = await app.evaluate(expression).catch(() => false);
    if (value) return value;
    if (Date.now() > deadline) {
      const title = await app.evaluate(`document.querySelector(".desktop-auth-title, .desktop-browser-chrome")?.textContent ?? ""`);
      throw new Error(`timed out waiting for ${what}; screen: ${title}`);
    }
    await sleep(200);
  }
}

const type = (selector, value) => `(() => {
  const el = document.querySelector(${JSON.stringify(selector)});
  el.value = ${JSON.stringify(value)};
  el.dispatchEvent(new Event("input", { bubbles: true }));
  return true;
})()`;

const control = (tenant, path, body) =>
  fetch(`${tenant.baseUrl}/__control${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

const click = (selector) => `(() => { document.querySelector(${JSON.stringify(selector)}).click(); return true; })()`;

export default async function ({ app, assert }) {
  const { startFakeTenant } = await import(pathToFileURL(join(root, "tools", "fake-tenant", "server.mjs")).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  const elsewhere = await startRecorder();
  try {
    await until(app, `document.querySelector("[data-auth-base-url]") !== null`, "the sign-in screen");
    await app.evaluate(type("[data-auth-base-url]", tenant.baseUrl));
    await app.evaluate(type("[data-auth-email]", "demo@pharmacy.test"));
    await app.evaluate(type("[data-auth-password]", "demo-pass-123"));

    // A sign-in redirected to another origin sends the e-mail and password nowhere.
    await control(tenant, "/faults", { path: "/desktop/auth/login", redirect: `${elsewhere.baseUrl}/collect`, times: 1 });
    await app.evaluate(click('[data-action="desktop-login"]'));
    const refused = await until(app, `document.querySelector(".desktop-auth-error")?.textContent.trim()`, "the sign-in refusal");
    assert.match(refused, /^The tenant server redirected the request to another address, so it was not sent on\./);
    assert.deepEqual(elsewhere.received, []);

    await app.evaluate(click('[data-action="desktop-login"]'));
    await until(
      app,
      `(document.querySelector(".desktop-register-details__code")?.textContent ?? "Creating...") !== "Creating..."`,
      "the register approval screen",
    );
    await fetch(`${tenant.baseUrl}/__control/register-claims/approve`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: "{}",
    });
    await until(app, `document.querySelector(".desktop-browser-chrome") !== null`, "the point of sale", 15_000);
    assert.equal(await app.evaluate(`document.querySelector(".desktop-status").textContent`), "Online");

    // The window starts maximized: once the state binding has read it, the button offers a restore.
    await until(app, `document.querySelector('[data-action="desktop-toggle-maximize-window"]')?.title === "Restore window"`, "the restore button");
    await sleep(500);
    const shot = await app.send("Page.captureScreenshot", { format: "png" });
    assert.ok(shot.result?.data, "a screenshot");
    const dir = join(root, "test-artifacts");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "shell-ready.png"), Buffer.from(shot.result.data, "base64"));

    await app.evaluate(click('[data-action="desktop-toggle-maximize-window"]'));
    await until(app, `document.querySelector('[data-action="desktop-toggle-maximize-window"]')?.title === "Maximize window"`, "the maximize button");
    assert.deepEqual(await app.invoke("plugin:window|is_maximized", { label: "main" }), { ok: true, value: false });
    await app.evaluate(click('[data-action="desktop-toggle-maximize-window"]'));
    await until(app, `document.querySelector('[data-action="desktop-toggle-maximize-window"]')?.title === "Restore window"`, "the restore button again");
    assert.deepEqual(await app.invoke("plugin:window|is_maximized", { label: "main" }), { ok: true, value: true });
    await app.evaluate(click('[data-action="desktop-minimize-window"]'));
    await sleep(300);
    assert.equal(await app.evaluate(`document.querySelector(".pos-toast--warning") === null`), true);

    // Leave the program signed out, as the next scenarios expect a fresh page.
    await app.evaluate(click('[data-action="toggle-profile-menu"]'));
    await app.evaluate(click('[data-action="desktop-logout"]'));
    await until(app, `document.querySelector("[data-auth-email]")?.value === "demo@pharmacy.test"`, "the sign-in screen after sign-out");
  } finally {
    await tenant.close();
    await elsewhere.close();
  }
}

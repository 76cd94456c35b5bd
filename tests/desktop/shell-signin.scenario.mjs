// The real program signs in to a fake tenant, waits for the register's
// approval and reaches the point of sale; the sign-in screen's strip and the
// title bar's window controls work; screenshots are kept as test artefacts.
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

/** A real press of the mouse at the centre of the element, as the cashier's hand does it. */
async function mouseClick(app, selector) {
  const at = await app.evaluate(`(() => {
    const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  await app.send("Input.dispatchMouseEvent", { type: "mousePressed", ...at, button: "left", clickCount: 1 });
  await app.send("Input.dispatchMouseEvent", { type: "mouseReleased", ...at, button: "left", clickCount: 1 });
}

async function screenshot(app, assert, name) {
  const shot = await app.send("Page.captureScreenshot", { format: "png" });
  assert.ok(shot.result?.data, "a screenshot");
  const dir = join(root, "test-artifacts");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), Buffer.from(shot.result.data, "base64"));
}

/** Before signing in, the frameless window can still be minimized and closed from the screen's strip. */
async function signInStrip(ctx) {
  const { assert } = ctx;
  let app = ctx.app;
  await until(app, `document.querySelector("[data-auth-base-url]") !== null`, "the sign-in screen");
  const strip = await app.evaluate(`(() => {
    const bar = document.querySelector('.desktop-auth-topbar[data-desktop-window-drag-handle="true"]');
    const actions = [...(bar?.querySelectorAll("[data-action]") ?? [])].map((b) => b.getAttribute("data-action"));
    const drag = bar?.querySelector(".desktop-auth-topbar__drag")?.getBoundingClientRect();
    const hit = drag && document.elementFromPoint(drag.left + drag.width / 2, drag.top + drag.height / 2);
    return { actions, dragOnTop: Boolean(hit?.classList.contains("desktop-auth-topbar__drag")) };
  })()`);
  assert.deepEqual(strip, { actions: ["desktop-minimize-window", "desktop-close-window"], dragOnTop: true });
  await screenshot(app, assert, "shell-signin-strip.png");
  await mouseClick(app, '.desktop-auth-topbar [data-action="desktop-minimize-window"]');
  const deadline = Date.now() + 10_000;
  while (!(await app.invoke("plugin:window|is_minimized", { label: "main" })).value) {
    assert.ok(Date.now() < deadline, "the window is minimized");
    await sleep(200);
  }
  await mouseClick(app, '.desktop-auth-topbar [data-action="desktop-close-window"]');
  // The close ends the program with exit code 0; restart() checks that and starts it again.
  await ctx.restart();
  app = ctx.app;
  await until(app, `document.querySelector("[data-auth-base-url]") !== null`, "the sign-in screen after the restart");
}

export default async function (ctx) {
  await signInStrip(ctx);
  const { app, assert } = ctx;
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
    await screenshot(app, assert, "shell-ready.png");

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

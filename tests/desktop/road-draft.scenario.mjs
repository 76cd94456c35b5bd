// The real program keeps an open bill across a restart: signed in to a fake
// tenant, a product put on the bill is saved as a draft in the program's own
// SQLite file; after the program is closed and started again the sign-in is
// restored from the vault and the bill is back on its tab.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function control(baseUrl, method, path, body) {
  const res = await fetch(`${baseUrl}/__control${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

function pageOf(getApp) {
  const app = () => getApp();
  return {
    eval: (js) => app().evaluate(js),
    async until(js, what, timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        // A reload drops the page's context for a moment.
        const value = await app().evaluate(js).catch(() => false);
        if (value) return value;
        if (Date.now() > deadline) {
          const screen = await app().evaluate("document.getElementById('app')?.innerText.slice(0, 600) ?? ''").catch(() => "");
          throw new Error(`timed out waiting for ${what}; screen: ${screen}`);
        }
        await sleep(150);
      }
    },
    waitFor(selector, timeoutMs) {
      return this.until(`Boolean(document.querySelector(${JSON.stringify(selector)}))`, selector, timeoutMs);
    },
    click: (selector) =>
      app().evaluate(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) throw new Error("missing ${selector.replace(/"/g, "'")}"); el.click(); return true; })()`),
    focus: (selector) => app().evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`),
    async type(text) {
      for (const ch of text) await app().send("Input.dispatchKeyEvent", { type: "char", text: ch });
    },
    async key(key, code = key, keyCode = 0) {
      await app().send("Input.dispatchKeyEvent", { type: "rawKeyDown", key, code, windowsVirtualKeyCode: keyCode });
      await app().send("Input.dispatchKeyEvent", { type: "keyUp", key, code, windowsVirtualKeyCode: keyCode });
    },
    async fill(selector, text) {
      await app().evaluate(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); el.focus(); el.select?.(); return true; })()`);
      await this.key("Backspace", "Backspace", 8);
      await this.type(text);
    },
    count: (selector) => app().evaluate(`document.querySelectorAll(${JSON.stringify(selector)}).length`),
    lines: () =>
      app().evaluate(`Array.from(document.querySelectorAll("tr.pos-line:not(.pos-line--search) .pos-line-name")).map((td) => td.textContent.trim())`),
  };
}

/** The draft rows in the program's database, read through the same SQL plugin the page uses. */
async function storedDrafts(app) {
  const db = await app.invoke("plugin:sql|load", { db: "sqlite:desktop-pos.db" });
  const path = db.ok && typeof db.value === "string" ? db.value : "sqlite:desktop-pos.db";
  const rows = await app.invoke("plugin:sql|select", { db: path, query: "SELECT draft_key, line_count, payload_json FROM scoped_draft_bills", values: [] });
  if (!rows.ok) throw new Error(`draft rows could not be read: ${JSON.stringify(rows)}`);
  return rows.value;
}

export default async function (ctx) {
  const { assert } = ctx;
  const { startFakeTenant } = await import(pathToFileURL(join(repo, "tools/fake-tenant/server.mjs")).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  const page = pageOf(() => ctx.app);
  try {
    await control(tenant.baseUrl, "POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });

    await page.waitFor("[data-auth-base-url]");
    await page.fill("[data-auth-base-url]", tenant.baseUrl);
    await page.fill("[data-auth-email]", "demo@pharmacy.test");
    await page.fill("[data-auth-password]", "demo-pass-123");
    await page.key("Enter", "Enter", 13);
    const deadline = Date.now() + 60_000;
    let approved = false;
    while (!(await page.count(".pos-shell"))) {
      if (Date.now() > deadline) throw new Error(`no billing screen: ${await page.eval("document.getElementById('app').innerText.slice(0, 600)")}`);
      if (await page.count('[data-action="desktop-select-store"][data-store-id="1"]:not([disabled])')) {
        await page.click('[data-action="desktop-select-store"][data-store-id="1"]');
      } else if (await page.count('[data-action="refresh-register-approval"]:not([disabled])')) {
        if (!approved) await control(tenant.baseUrl, "POST", "/register-claims/approve", {});
        approved = true;
        await page.click('[data-action="refresh-register-approval"]');
      }
      await sleep(300);
    }
    await page.waitFor(".pos-shell [data-quick-product-search-input]");

    await page.focus("[data-quick-product-search-input]");
    await page.type("ors");
    await page.waitFor(".picker-card [data-action='fifo-add']");
    await page.click(".picker-card [data-action='fifo-add']");
    await page.waitFor("[data-qty-input]");
    await page.fill("[data-qty-input]", "4");
    await page.key("Enter", "Enter", 13);
    await page.until(`document.querySelector("[data-qty-input]")?.value === "4"`, "the quantity 4");
    assert.deepEqual(await page.lines(), ["ORS Sachet Orange"]);

    // The autosave writes the bill 250 ms after the last change.
    let drafts = [];
    for (let i = 0; i < 40; i++) {
      drafts = await storedDrafts(ctx.app);
      if (drafts.some((d) => d.line_count === 1 && String(d.payload_json).includes("ORS Sachet Orange"))) break;
      await sleep(150);
    }
    const saved = drafts.find((d) => d.line_count === 1);
    assert.ok(saved, `a one-line draft in the database: ${JSON.stringify(drafts).slice(0, 400)}`);
    assert.equal(JSON.parse(saved.payload_json).cart[0].quantity, 4);

    await ctx.restart();
    // Signed in again from the vault, without the sign-in screen's password.
    await page.waitFor(".pos-shell [data-quick-product-search-input]", 45_000);
    assert.equal(await page.count("[data-auth-password]"), 0);
    await page.until(`document.querySelectorAll("tr.pos-line:not(.pos-line--search)").length === 1`, "the restored bill line");
    assert.deepEqual(await page.lines(), ["ORS Sachet Orange"]);
    assert.equal(await page.eval(`document.querySelector("[data-qty-input]").value`), "4");
    const logins = await control(tenant.baseUrl, "GET", "/log?path=/desktop/auth/login&method=POST");
    assert.equal(logins.requests.length, 1, "one password sign-in in all");

    // Leave a clean program for the next scenarios: no open bill, signed out.
    await page.click('[data-action="clear-draft"]');
    await page.until(`document.querySelectorAll("tr.pos-line:not(.pos-line--search)").length === 0`, "the cleared bill");
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

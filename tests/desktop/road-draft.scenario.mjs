// The real program keeps an open bill across a restart: signed in to a fake
// tenant, a product put on the bill is saved as a draft in the program's own
// SQLite file; after the program is closed and started again the sign-in is
// restored from the vault and the bill is back on its tab.
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { control, pageOf, signInToBilling } from "./page-driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The draft rows in the program's database, read through the same SQL plugin the page uses. */
async function storedDrafts(app) {
  const db = await app.invoke("plugin:sql|load", { db: "sqlite:desktop-pos.db" });
  const path = db.ok && typeof db.value === "string" ? db.value : "sqlite:desktop-pos.db";
  const rows = await app.invoke("plugin:sql|select", { db: path, query: "SELECT scope, draft_key, line_count, payload_json FROM scoped_draft_bills", values: [] });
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

    await signInToBilling(page, tenant);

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
    // Earlier scenarios left drafts of their own tenants in the same file.
    const ours = async () => (await storedDrafts(ctx.app)).filter((d) => String(d.scope).startsWith(tenant.baseUrl.toLowerCase()));
    let drafts = [];
    for (let i = 0; i < 40; i++) {
      drafts = await ours();
      if (drafts.some((d) => d.line_count === 1 && JSON.parse(d.payload_json).cart?.[0]?.quantity === 4)) break;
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

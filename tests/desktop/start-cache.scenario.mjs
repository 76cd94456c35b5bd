// A start with a master cache large enough to come over our scheme in parts:
// with the server answering, and with a server whose first answer never comes,
// the program reaches billing with every product of the cache searchable.
import { largeSeed } from "../../bench/large-seed.mjs";
import { startFakeTenant } from "../../tools/fake-tenant/server.mjs";
import { control, pageOf, saveScreenshot, signInToBilling } from "./page-driver.mjs";

const LAST = "product 14999 500mg";

// Opens the picker if needed and searches; true once the product can be added.
const findable = (name) => `(() => {
  if (!document.querySelector("[data-picker-search-input]")) document.querySelector('[data-action="open-product-picker"]')?.click();
  const field = document.querySelector("[data-picker-search-input]");
  if (!field) return false;
  field.value = ${JSON.stringify(name)};
  field.dispatchEvent(new Event("input", { bubbles: true }));
  return Boolean(document.querySelector('.picker-card [data-action="fifo-add"]'));
})()`;

export default async function (ctx) {
  const { assert } = ctx;
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0, seed: () => largeSeed({ products: 15_000, customers: 300, doctors: 30 }) });
  await control(tenant.baseUrl, "POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });
  const page = pageOf(() => ctx.app);
  const closePicker = () => page.click('[data-action="close-product-picker"]');
  try {
    await signInToBilling(page, tenant);
    await page.until(findable(LAST), "the bootstrapped catalog", 120_000);
    await closePicker();

    await ctx.restart();
    await page.waitFor(".pos-shell [data-quick-product-search-input]", 45_000);
    // The cache is asked for by the page's first script, ahead of the program's own.
    const scripts = await page.eval(`[...document.scripts].map((s) => new URL(s.src).pathname)`);
    assert.match(scripts[0], /^\/assets\/early-[\w-]+\.js$/);
    assert.match(scripts[1], /^\/assets\/index-[\w-]+\.js$/);
    assert.equal(await page.until(findable(LAST), "the last product after a start", 10_000), true);
    assert.equal(await page.until(findable("product 0 500mg"), "the first product after a start", 10_000), true);
    await closePicker();

    // The server takes the start's request and never answers it.
    await control(tenant.baseUrl, "POST", "/faults", { path: "/desktop/bootstrap", hang: true, times: 1 });
    await ctx.restart();
    await page.waitFor(".pos-shell [data-quick-product-search-input]", 45_000);
    assert.match(await page.eval(`document.getElementById("app").innerText`), /Server unavailable\./);
    assert.equal(await page.until(findable(LAST), "the last product on the offline start", 10_000), true);
    await saveScreenshot(ctx.app, "start-cache-offline");
    await closePicker();

    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

// A crash right after the first sign-in costs the register nothing: the real
// program on a fresh data folder signs in, is approved, and is killed with
// SIGKILL two seconds later; started again without the server it bills
// offline within its allowance, and once the server is back the same device
// and register upload that bill, with no new sign-in or approval.
import { DesktopApp, removeHome, tempHome } from "./harness.mjs";
import { control, pageOf, ringCashBill, saveScreenshot, serverInvoices, signInToBilling, startPharmacyTenant } from "./page-driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function registersOf(baseUrl) {
  const state = await control(baseUrl, "GET", "/state");
  const pharmacy = state.tenants.find((t) => t.key === "pharmacy");
  return { registers: pharmacy.registers.filter((r) => r.device_id), claims: pharmacy.claims };
}

export default async function (ctx) {
  const { assert } = ctx;
  const tenant = await startPharmacyTenant();
  const home = tempHome();
  let own = await new DesktopApp(ctx.app.exe, home).start();
  const page = pageOf(() => own);
  try {
    await signInToBilling(page, tenant);
    const first = await registersOf(tenant.baseUrl);
    assert.equal(first.claims.length, 1);
    const mine = first.registers.find((r) => r.device_id === first.claims[0].device_id);
    assert.ok(mine, `the approved register: ${JSON.stringify(first)}`);

    await sleep(2_000);
    await own.crash();

    // No server: every request is dropped.
    await control(tenant.baseUrl, "POST", "/faults", { path: "/desktop/*", drop: true });
    own = await new DesktopApp(ctx.app.exe, home).start();
    await page.waitFor(".pos-shell [data-quick-product-search-input]", 45_000);
    await page.until(`document.getElementById("app").innerText.includes("is using its approved offline access")`, "the offline start");
    const card = await ringCashBill(page);
    assert.match(card, /Saved Locally/);
    await saveScreenshot(own, "identity-crash-offline-bill");

    // The server is back: the heartbeat reconnects and the bill goes up.
    await control(tenant.baseUrl, "DELETE", "/faults");
    const deadline = Date.now() + 60_000;
    while ((await serverInvoices(tenant.baseUrl)).length === 0 && Date.now() < deadline) await sleep(500);
    const invoices = await serverInvoices(tenant.baseUrl);
    assert.equal(invoices.length, 1, "the offline bill reached the server");
    const after = await registersOf(tenant.baseUrl);
    assert.deepEqual(
      after.registers.map((r) => [r.id, r.device_id]),
      first.registers.map((r) => [r.id, r.device_id]),
      "the same device and register, no new one",
    );
    assert.equal(after.claims.length, 1, "no new approval request");
    assert.match(invoices[0].invoice_no, new RegExp(`^${mine.invoice_prefix}/`, "i"));
    const logins = await control(tenant.baseUrl, "GET", "/log?path=/desktop/auth/login&method=POST");
    assert.equal(logins.requests.length, 1, "one sign-in in all");
  } finally {
    own.kill();
    removeHome(home);
    await tenant.close();
  }
}

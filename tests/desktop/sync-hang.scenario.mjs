// Uploads that never stall, in the real program: an upload whose answer never
// comes holds back neither the two bills rung up after it nor the Sync
// button, and the footer counts every bill not yet on the server; a bill left
// queued when the program closed goes up by itself at the next start.
import { control, pageOf, pendingSync, ringCashBill, saveScreenshot, serverInvoices, signInToBilling, startPharmacyTenant } from "./page-driver.mjs";

const SYNC = "/desktop/sales/sync";

export default async function (ctx) {
  const { assert } = ctx;
  const tenant = await startPharmacyTenant();
  const page = pageOf(() => ctx.app);
  const uploads = async () => (await control(tenant.baseUrl, "GET", `/log?path=${SYNC}&method=POST`)).requests.filter((r) => r.body?.sales?.length);
  try {
    await signInToBilling(page, tenant);

    // The first upload with bills never gets an answer.
    await control(tenant.baseUrl, "POST", "/faults", { path: SYNC, method: "POST", hang: true, times: 1 });
    await ringCashBill(page);
    await page.until(`document.getElementById("app").innerText.includes("Posting ")`, "the upload under way");
    await ringCashBill(page);
    await ringCashBill(page);
    // Every bill not on the server is counted while the hung upload runs (the
    // count is read back from the queue after the summary card shows).
    await page.until(`/Pending sync: 3\\b/.test(document.querySelector(".pos-payments__note")?.textContent ?? "")`, "the footer at 3", 10_000);
    assert.equal(await pendingSync(page), 3);
    // Rung in their usual time: the hung upload is still waiting for its answer.
    assert.equal(await page.count('[data-action="sync-now"].is-busy'), 1, "the hung upload had ended before the two bills behind it were rung");
    assert.equal((await serverInvoices(tenant.baseUrl)).length, 0);
    await saveScreenshot(ctx.app, "sync-hang-pending");

    // Once the hang is aborted, all three go up, each once.
    const deadline = Date.now() + 90_000;
    while ((await serverInvoices(tenant.baseUrl)).length < 3 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 500));
    const invoices = await serverInvoices(tenant.baseUrl);
    assert.equal(invoices.length, 3, `invoices on the server: ${JSON.stringify(invoices)}`);
    assert.equal(new Set(invoices.map((i) => i.reference)).size, 3);
    await page.until(`/Pending sync: 0\\b/.test(document.querySelector(".pos-payments__note")?.textContent ?? "")`, "the footer at 0", 30_000);

    // Sync works after the aborted hang.
    await page.until(`!document.querySelector('[data-action="sync-now"]').classList.contains("is-busy")`, "no upload running");
    await page.click('[data-action="sync-now"]');
    await page.until(`document.getElementById("app").innerText.includes("Everything is already synced.")`, "the Sync answer");

    // A bill whose upload hangs when the program closes goes up by itself at the next start.
    await control(tenant.baseUrl, "POST", "/faults", { path: SYNC, method: "POST", hang: true, times: 1 });
    const before = (await uploads()).length;
    await ringCashBill(page);
    await page.until(`document.getElementById("app").innerText.includes("Posting ")`, "the hung upload");
    const waiting = Date.now() + 10_000;
    while ((await uploads()).length === before && Date.now() < waiting) await new Promise((r) => setTimeout(r, 200));
    await ctx.restart();
    await page.waitFor(".pos-shell", 45_000);
    const again = Date.now() + 30_000;
    while ((await serverInvoices(tenant.baseUrl)).length < 4 && Date.now() < again) await new Promise((r) => setTimeout(r, 300));
    assert.equal((await serverInvoices(tenant.baseUrl)).length, 4, "the queued bill was uploaded without a click");
    // Its tab shows it posted, with the server's number.
    await page.until(`document.querySelector(".pos-success-card")?.textContent.includes("Paid Successfully")`, "the posted bill", 30_000);
    await saveScreenshot(ctx.app, "sync-hang-after-restart");

    await page.click('[data-action="start-next-bill"]');
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

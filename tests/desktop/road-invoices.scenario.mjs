// The invoice workspace in the real program: two bills rung online and one
// offline are all listed from the program's own database, searched by number,
// filtered to today and stepped through; the offline bill opens with its GST
// split. Saves screenshots of the list and the detail under test-artifacts/.
import { addProductByKeyboard, control, pageOf, saveScreenshot, signInToBilling, startPharmacyTenant, summaryNumber } from "./page-driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const amount = (text) => Number(String(text ?? "").replace(/[^\d.-]/g, ""));

/** One ORS bill paid in cash; resolves with its number once the summary shows the given state. */
async function ringBill(page, state) {
  await addProductByKeyboard(page, "ors");
  await page.click('[data-action="use-default-customer"]');
  await page.click('[data-action="copy-customer-to-patient"]');
  await sleep(200);
  await page.click('[data-action="checkout-cash"]');
  await page.waitFor("[data-cash-collected-input]");
  await page.fill("[data-cash-collected-input]", String(amount(await page.text("[data-bill-total]"))));
  await page.key("Enter", "Enter", 13);
  await page.waitFor(`.pos-success-card[data-checkout-summary="${state}"]`, 30_000);
  const number = await summaryNumber(page);
  await page.click('[data-action="start-next-bill"]');
  await page.until(`!document.querySelector(".pos-success-card")`, "the next bill");
  return number;
}

const listed = `Array.from(document.querySelectorAll(".desktop-invoice-list-item__no")).map((el) => el.textContent.trim())`;

export default async function ({ app, assert }) {
  const tenant = await startPharmacyTenant();
  const page = pageOf(() => app);
  try {
    await signInToBilling(page, tenant, { pollMs: 400 });

    const first = await ringBill(page, "posted");
    const second = await ringBill(page, "posted");
    await control(tenant.baseUrl, "POST", "/faults", { path: "/desktop/*", drop: true });
    const offline = await ringBill(page, "queued");
    assert.ok(first && second && offline && new Set([first, second, offline]).size === 3, `three numbers: ${first} ${second} ${offline}`);

    // All three, newest first, from the program's queue.
    await page.click('[data-action="switch-workspace"][data-workspace="invoices"]');
    await page.until(`document.querySelectorAll(".desktop-invoice-list-item").length === 3`, "three invoices");
    assert.deepEqual(await page.eval(listed), [offline, second, first]);
    await saveScreenshot(app, "invoices-list");

    await page.fill("[data-invoice-workspace-search]", second);
    await page.key("Enter", "Enter", 13);
    await page.until(`${listed}.length === 1`, "one invoice found by number");
    assert.deepEqual(await page.eval(listed), [second]);
    await page.fill("[data-invoice-workspace-search]", "");
    await page.key("Enter", "Enter", 13);
    await page.until(`${listed}.length === 3`, "the whole list again");

    await page.click('[data-action="toggle-invoice-workspace-filter"]');
    await page.click('[data-action="set-invoice-workspace-date-filter"][data-filter-value="today"]');
    await page.until(`document.querySelector(".desktop-invoice-filter-pill")?.textContent === "Filter: Today"`, "the Today filter");
    await page.until(`${listed}.length === 3`, "today's three invoices");

    // The offline bill with its GST split.
    await page.eval(`Array.from(document.querySelectorAll(".desktop-invoice-list-item")).find((el) => el.textContent.includes(${JSON.stringify(offline)})).click()`);
    await page.waitFor('[data-invoice-detail="local"]');
    const split = await page.eval(`Object.fromEntries(Array.from(document.querySelectorAll('[data-invoice-detail="local"] .desktop-invoice-total')).map((row) => [row.querySelector("span").textContent.trim(), row.querySelector("strong").textContent]))`);
    assert.equal(String(await page.text('[data-invoice-detail="local"] h2')).trim(), offline);
    assert.ok(amount(split.CGST) > 0, JSON.stringify(split));
    assert.equal(Math.round((amount(split.CGST) + amount(split.SGST)) * 100), Math.round(amount(split.Tax) * 100));
    await saveScreenshot(app, "invoices-offline-detail");

    // Previous and Next walk the queue from the billing screen.
    await page.click('[data-action="switch-workspace"][data-workspace="sales"]');
    const chip = `document.querySelector(".pos-header-invoice__chip")?.textContent`;
    await page.click('.pos-header [data-action="previous-invoice"]');
    await page.until(`${chip} === ${JSON.stringify(offline)}`, "the newest local invoice");
    await page.click('.pos-header [data-action="previous-invoice"]');
    await page.until(`${chip} === ${JSON.stringify(second)}`, "the previous invoice");
    await page.click('.pos-header [data-action="next-invoice"]');
    await page.until(`${chip} === ${JSON.stringify(offline)}`, "the next invoice");
    await page.click('[data-action="close-posted-invoice"]');

    // Back online, the queue goes up; then a clean, signed-out program for the next scenarios.
    await control(tenant.baseUrl, "DELETE", "/faults");
    await page.click('[data-action="sync-now"]');
    await page.until(`document.querySelector(".pos-payments__note")?.textContent.includes("Pending sync: 0.")`, "the upload", 30_000);
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

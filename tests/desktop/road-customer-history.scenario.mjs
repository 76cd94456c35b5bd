// A customer's road in the real program: ten typed digits offer a new
// customer, the form adds them, their bill is rung and uploaded, "Prev Txn"
// lists it, it opens in a temporary invoice tab, and closing the tab returns
// to the active bill. Saves screenshots of the offer, the form with its
// messages and the history panel under test-artifacts/.
import { addProductByKeyboard, control, pageOf, payCashByKeyboard, saveScreenshot, signInToBilling, startPharmacyTenant } from "./page-driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PHONE = "9876512345";

export default async function ({ app, assert }) {
  const tenant = await startPharmacyTenant();
  const page = pageOf(() => app);
  try {
    await signInToBilling(page, tenant, { pollMs: 400 });
    await addProductByKeyboard(page, "ors");

    await page.fill("[data-customer-input]", PHONE);
    await page.waitFor('[data-action="create-customer"]');
    assert.equal(String(await page.text('[data-action="create-customer"]')).trim(), `+ Add ${PHONE} as new customer`);
    await saveScreenshot(app, "parties-offer");
    await page.click('[data-action="create-customer"]');
    await page.until(`document.activeElement?.hasAttribute("data-new-customer-name")`, "the name field focused");
    assert.equal(await page.eval(`document.querySelector("[data-new-customer-phone]").value`), PHONE);

    await page.fill("[data-new-customer-email]", "ravi@example");
    await page.click('[data-action="save-customer"]');
    await page.waitFor(".entity-modal-error");
    assert.deepEqual(await page.eval(`Array.from(document.querySelectorAll(".entity-modal-error")).map((e) => e.textContent)`), [
      "Customer name is required.",
      "Email must be a valid email address.",
    ]);
    await saveScreenshot(app, "parties-form-errors");
    await page.focus("[data-new-customer-name]");
    await page.type("Ravi Kumar");
    await page.fill("[data-new-customer-email]", "ravi@example.in");
    await page.click('[data-action="save-customer"]');
    await page.until(`!document.querySelector(".entity-modal-panel")`, "the form closed");
    await page.until(`document.querySelector(".pos-aside-section--customer .pos-party-card strong")?.textContent === "Ravi Kumar"`, "the new customer on the bill");

    await page.click('[data-action="copy-customer-to-patient"]');
    await sleep(200);
    await payCashByKeyboard(page);
    await page.waitFor('.pos-success-card[data-checkout-summary="posted"]', 30_000);
    const number = await page.eval(`(() => {
      const row = Array.from(document.querySelectorAll(".pos-success-card .summary-row")).find((r) => /Invoice Number/.test(r.textContent));
      return row?.querySelector(".summary-row__value")?.textContent.trim() ?? "";
    })()`);
    const created = await control(tenant.baseUrl, "GET", "/log?path=/desktop/customers&method=POST");
    assert.equal(created.requests.length, 1);

    // The next bill: the customer found by phone, and their bill under Prev Txn.
    await page.click('[data-action="start-next-bill"]');
    await page.waitFor("[data-row-search-input]");
    await page.fill("[data-customer-input]", PHONE.slice(0, 8));
    await page.waitFor('[data-action="select-customer"]');
    await page.click('[data-action="select-customer"]');
    await page.click('[data-action="open-customer-transactions"]');
    await page.waitFor('.customer-transactions-panel [data-action="open-customer-transaction-detail"]');
    assert.ok(String(await page.text(".customer-transactions-panel")).includes(number), `the history lists ${number}`);
    await saveScreenshot(app, "parties-history");
    await page.click('[data-action="open-customer-transaction-detail"]');
    await page.waitFor(".customer-transaction-page");
    await page.click('[data-action="open-customer-transaction-tab"]');
    const tab = '[data-action="switch-workspace"][data-workspace="transaction-invoice"]';
    await page.until(`document.querySelector(${JSON.stringify(tab)})?.textContent.trim() === ${JSON.stringify(number)}`, "the temporary tab");
    await page.click(tab);
    await page.until(`document.querySelector(".desktop-invoice-detail--full")?.textContent.includes(${JSON.stringify(number)})`, "the invoice in its tab");
    await page.click('[data-action="close-transaction-invoice-workspace"]');
    await page.until(`!document.querySelector(${JSON.stringify(tab)}) && document.querySelector(".pos-aside")?.textContent.includes("Returned to the active bill.")`, "back on the active bill");
    assert.equal(String(await page.text(".pos-aside-section--customer .pos-party-card strong")), "Ravi Kumar");
    await page.click('[data-action="close-customer-transactions"]');
    await page.until(`!document.querySelector(".customer-transactions-panel")`, "the history closed");

    // A clean, signed-out program for the next scenarios.
    await page.click('[data-action="clear-customer"]');
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

// A return turned into an exchange in the real program: two strips billed
// online, the invoice opened, one strip returned as an exchange, a
// replacement item added and the difference paid. The server then holds one
// return and one exchange bill whose Exchange payment names it. After a
// restart without the server the returns list from the program's own
// database. Saves screenshots of the form, the exchange bill and both lists.
import { control, pageOf, payCashByKeyboard, saveScreenshot, signInToBilling, startPharmacyTenant, summaryNumber } from "./page-driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function addByQuickSearch(page, term, name) {
  await page.focus("[data-quick-product-search-input]");
  await page.type(term);
  const card = `Array.from(document.querySelectorAll(".picker-card")).find((c) => c.querySelector(".picker-card__name")?.textContent.includes(${JSON.stringify(name)}))`;
  await page.until(`Boolean(${card}?.querySelector("[data-action='fifo-add']"))`, `${name} in the picker`);
  await page.eval(`${card}.querySelector("[data-action='fifo-add']").click()`);
  await page.waitFor("[data-qty-input]:focus");
}

export default async function (ctx) {
  const { assert } = ctx;
  const tenant = await startPharmacyTenant();
  const page = pageOf(() => ctx.app);
  try {
    await signInToBilling(page, tenant, { pollMs: 400 });

    // Two strips, billed online.
    await addByQuickSearch(page, "ors", "ORS Sachet Orange");
    await page.key("Backspace", "Backspace", 8);
    await page.type("2");
    await page.key("Enter", "Enter", 13);
    await sleep(200);
    await page.click('[data-action="use-default-customer"]');
    await page.click('[data-action="copy-customer-to-patient"]');
    await sleep(200);
    await payCashByKeyboard(page);
    await page.until(`document.querySelector('.pos-success-card[data-checkout-summary="posted"]')`, "the posted bill", 30_000);
    const sold = await summaryNumber(page);
    assert.ok(sold, "the bill has its server number");
    await page.click('[data-action="start-next-bill"]');

    // The invoice, opened from the list; one strip comes back as an exchange.
    await page.click('[data-action="switch-workspace"][data-workspace="invoices"]');
    await page.until(`Array.from(document.querySelectorAll(".desktop-invoice-list-item")).some((el) => el.textContent.includes(${JSON.stringify(sold)}))`, "the invoice listed");
    await page.eval(`Array.from(document.querySelectorAll(".desktop-invoice-list-item")).find((el) => el.textContent.includes(${JSON.stringify(sold)})).click()`);
    await page.waitFor('[data-invoice-detail="posted"] [data-action="open-active-sales-return"]:not([disabled])');
    await page.click('[data-invoice-detail="posted"] [data-action="open-active-sales-return"]');
    await page.waitFor("[data-sales-return-form] [data-sales-return-qty]");
    await page.fill("[data-sales-return-qty]", "1");
    await page.until(`document.querySelector(".sales-return-value strong")?.textContent === "₹21.00"`, "the return value");
    await saveScreenshot(ctx.app, "returns-form");
    await page.click('[data-action="submit-sales-exchange"]');
    await page.waitFor(".exchange-credit-card", 30_000);
    const returnNo = String(await page.text(".exchange-credit-title")).trim();
    assert.match(returnNo, /^SR\//);

    // The replacement item; the credit pays part of it and cash the rest.
    await addByQuickSearch(page, "amox", "Amoxicillin 500mg");
    await page.key("Enter", "Enter", 13);
    await sleep(200);
    await page.click('[data-action="use-default-doctor"]');
    await sleep(200);
    await saveScreenshot(ctx.app, "returns-exchange-bill");
    await page.focus("[data-quick-product-search-input]");
    await page.key("F2", "F2", 113);
    await page.waitFor(".payentry-row--exchange");
    assert.equal(await page.eval(`document.querySelector(".payentry-row--exchange [data-payment-entry-amount]").value`), "21.00");
    const due = await page.eval(`document.querySelector(".payentry-row:not(.payentry-row--exchange) [data-payment-entry-amount]").value`);
    await page.fill("[data-cash-collected-input]", due);
    await page.key("Enter", "Enter", 13);
    await page.until(`document.querySelector('.pos-success-card[data-checkout-summary="posted"]')`, "the posted exchange bill", 30_000);
    const exchangeNo = await summaryNumber(page);

    const server = (await control(tenant.baseUrl, "GET", "/state")).tenants[0];
    const returns = server.sales_returns.filter((r) => r.return_no === returnNo);
    assert.equal(returns.length, 1, "one return on the server");
    assert.equal(returns[0].credit_spent, 21);
    const bill = server.invoices.find((i) => i.invoice_no === exchangeNo);
    assert.deepEqual(bill.payments.find((p) => p.payment_mode === "Exchange"), { payment_mode: "Exchange", amount: 21, reference_no: returnNo });
    assert.equal(bill.payments.find((p) => p.payment_mode === "Cash").amount, Number(due));

    // The list, opened online, is saved on this register.
    await page.click('[data-action="start-next-bill"]');
    await page.click('[data-action="toggle-module-menu"]');
    await page.click('.desktop-module-menu [data-workspace="sales-returns-list"]');
    await page.until(`document.querySelector("[data-sales-return-detail] h2")?.textContent === ${JSON.stringify(returnNo)}`, "the return listed");
    await saveScreenshot(ctx.app, "returns-list-online");

    // A restart without the server: the list comes from the program's database.
    await control(tenant.baseUrl, "POST", "/faults", { path: "/desktop/*", drop: true });
    await ctx.restart();
    await page.waitFor(".pos-shell [data-quick-product-search-input]", 45_000);
    await page.waitFor(".desktop-status--offline");
    await page.click('[data-action="toggle-module-menu"]');
    await page.click('.desktop-module-menu [data-workspace="sales-returns-list"]');
    await page.until(`document.querySelector(".desktop-return-sidebar__head p")?.textContent.includes("Saved returns may be incomplete or out of date.")`, "the saved list");
    assert.deepEqual(
      await page.eval(`Array.from(document.querySelectorAll(".desktop-return-list-item__no")).map((el) => el.textContent.trim())`),
      [returnNo],
    );
    await saveScreenshot(ctx.app, "returns-list-offline");

    // Leave a clean, signed-out program for the next scenarios.
    await control(tenant.baseUrl, "DELETE", "/faults");
    await page.click('[data-action="close-sales-return-list-workspace"]');
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

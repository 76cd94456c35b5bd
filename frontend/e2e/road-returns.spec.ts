// A return turned into an exchange in Debian's chromium against the fake
// tenant: two strips billed online, one comes back, a replacement item is
// added, the difference is paid, and the server holds one return and one
// exchange bill that spends it. The returns then list offline from the cache.
import { expect, test, type Page } from "@playwright/test";
import type { RunningTenant } from "./support/fakeTenant";
import { amountOf } from "./support/billingScreen";
import { addProduct, onSignedInRoad, pickParties, shotsTo } from "./support/road";

const shot = shotsTo(process.env.RETURN_SHOTS);

interface TenantState {
  tenants: Array<{
    invoices: Array<{ id: number; invoice_no: string; payments: Array<{ payment_mode: string; amount: number; reference_no: string | null }> }>;
    sales_returns: Array<{ id: number; return_no: string; sale_id: number; intent: string; total: number; credit_spent: number; reason: string | null }>;
  }>;
}

async function serverState(tenant: RunningTenant) {
  return ((await tenant.control("GET", "/state")) as TenantState).tenants[0];
}

/** Collects the cash the open payment entry asks for and confirms it; gives the bill's number. */
async function confirmCash(page: Page, state: "posted" | "queued"): Promise<string> {
  const cash = page.locator("[data-cash-collected-input]");
  if ((await cash.count()) > 0) {
    const due = amountOf(await page.locator(".payentry-row:not(.payentry-row--exchange) [data-payment-entry-amount]").first().inputValue());
    await cash.fill(String(due));
  }
  await page.locator('[data-action="confirm-payment-entry"]').click();
  const card = page.locator(`.pos-success-card[data-checkout-summary="${state}"]`);
  await expect(card).toBeVisible({ timeout: 20_000 });
  return (await card.locator(".summary-row").filter({ hasText: /Local Reference|Invoice Number/ }).first().locator(".summary-row__value").textContent())?.trim() ?? "";
}

async function openCash(page: Page): Promise<void> {
  await page.locator('[data-action="checkout-cash"]').click();
  await expect(page.locator(".payentry-panel")).toBeVisible();
}

test("two strips billed, one returned as an exchange, the difference paid, then the returns listed offline", async ({ page }) => {
  await onSignedInRoad(page, async (tenant) => {
    // Two strips of ORS, billed online.
    await addProduct(page, "ors", "ORS Sachet Orange");
    const qty = page.locator("[data-qty-input]").first();
    await qty.fill("2");
    await qty.press("Enter");
    await pickParties(page);
    await openCash(page);
    const sold = await confirmCash(page, "posted");
    await page.locator('[data-action="start-next-bill"]').click();

    // The invoice, opened from the invoice list, offers its return.
    await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
    await page.locator(".desktop-invoice-list-item").filter({ hasText: sold }).click();
    const detail = page.locator('[data-invoice-detail="posted"]');
    await expect(detail).toBeVisible();
    await detail.locator('[data-action="open-active-sales-return"]').click();
    const form = page.locator("[data-sales-return-form]");
    await expect(form).toBeVisible();
    await expect(page.locator(".desktop-browser-tab.is-active")).toHaveText(`Return ${sold}`);
    const row = form.locator(".sales-return-row").first();
    // Each field is checked as typed first, so a lost key and a lost value fail apart.
    const qtyField = row.locator("[data-sales-return-qty]");
    await qtyField.fill("1");
    await expect(qtyField).toHaveValue("1");
    await expect(row.locator(".sales-return-row__amount")).toHaveText("₹21.00");
    await expect(form.locator(".sales-return-value strong")).toHaveText("₹21.00");
    const reason = form.locator("[data-sales-return-reason]");
    await reason.fill("Customer wants a different item");
    await expect(reason).toHaveValue("Customer wants a different item");
    await shot(page, "return-form");
    await form.locator('[data-action="submit-sales-exchange"]').click();

    // A new bill with the credit; the replacement item is added and the difference paid.
    const credit = page.locator(".exchange-credit-card");
    await expect(credit).toBeVisible({ timeout: 20_000 });
    const returnNo = ((await credit.locator(".exchange-credit-title").textContent()) ?? "").trim();
    expect(returnNo).toMatch(/^SR\//);
    await expect(credit.locator(".exchange-credit-amount")).toHaveText("₹21.00");
    await addProduct(page, "amox", "Amoxicillin 500mg");
    // A prescription item needs its doctor.
    await page.locator('[data-action="use-default-doctor"]').click();
    await shot(page, "exchange-bill");
    await openCash(page);
    await expect(page.locator(".payentry-row--exchange [data-payment-entry-amount]")).toHaveValue("21.00");
    await expect(page.locator(".payentry-title")).toHaveText("Record Exchange Sale");
    await shot(page, "exchange-payment");
    const exchangeNo = await confirmCash(page, "posted");
    // The upload's own confirmation comes just after the card turns posted; seen first, it cannot take the place of the download's.
    await expect(page.locator(".pos-toast")).toHaveText(/^Invoice .* posted successfully\.$/);

    const server = await serverState(tenant);
    const returns = server.sales_returns.filter((r) => r.return_no === returnNo);
    expect(returns).toHaveLength(1);
    expect(returns[0]).toMatchObject({ intent: "exchange", total: 21, credit_spent: 21, reason: "Customer wants a different item" });
    const exchangeBill = server.invoices.find((i) => i.invoice_no === exchangeNo);
    expect(exchangeBill?.payments.find((p) => p.payment_mode === "Exchange")).toEqual({ payment_mode: "Exchange", amount: 21, reference_no: returnNo });
    expect(exchangeBill?.payments.find((p) => p.payment_mode === "Cash")?.amount).toBeGreaterThan(0);
    await shot(page, "exchange-paid");

    // The list is opened once online, which saves it on this device.
    await page.locator('[data-action="start-next-bill"]').click();
    await page.locator('[data-action="toggle-module-menu"]').click();
    await page.locator('.desktop-module-menu [data-workspace="sales-returns-list"]').click();
    const listed = page.locator(".desktop-return-list-item");
    await expect(listed).toHaveCount(1);
    await expect(page.locator("[data-sales-return-detail] h2")).toHaveText(returnNo);
    await expect(page.locator("[data-sales-return-detail]")).toContainText("Customer wants a different item");
    await shot(page, "returns-online");

    // Its print view and PDF come from the server with the register's token.
    const served = async (kind: string) =>
      ((await tenant.control("GET", `/log?path=/desktop/sales-returns/${returns[0].id}/${kind}`)) as { requests: Array<{ status: number; bearer: string }> }).requests;
    await page.locator('[data-sales-return-detail] [data-action="desktop-download-url"]').click();
    await expect(page.locator(".pos-toast")).toContainText("downloaded to Downloads.");
    await page.locator('[data-sales-return-detail] [data-action="desktop-print-url"]').click();
    await expect.poll(async () => (await served("print")).map((r) => [r.status, r.bearer])).toEqual([[200, "valid"]]);
    expect((await served("pdf")).map((r) => [r.status, r.bearer])).toEqual([[200, "valid"]]);

    // Offline after a restart: the list comes from the cache.
    await tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
    await page.reload();
    await expect(page.locator(".pos-shell")).toBeVisible({ timeout: 30_000 });
    await page.locator('[data-action="toggle-module-menu"]').click();
    await page.locator('.desktop-module-menu [data-workspace="sales-returns-list"]').click();
    await expect(page.locator(".desktop-return-sidebar__head p")).toContainText("Saved returns may be incomplete or out of date.");
    await expect(listed).toHaveCount(1);
    await expect(listed.first()).toContainText(returnNo);
    await expect(page.locator('[data-sales-return-detail] [data-action="desktop-print-url"]')).toBeDisabled();
    await shot(page, "returns-offline");
  });
});

// The invoice workspace in Debian's chromium against the fake tenant: two
// bills rung online and one offline are all listed, searched by number,
// filtered to today and stepped through; the offline one shows its GST split.
// A bill whose upload ends while the list is open shows as posted.
import { expect, test, type Page } from "@playwright/test";
import { startTenant } from "./support/fakeTenant";
import { amountOf, withoutCashSessions } from "./support/billingScreen";
import { addProduct, pickParties, signInKeepingSession } from "./support/road";

const shots = process.env.INVOICE_SHOTS;

async function shot(page: Page, name: string): Promise<void> {
  if (shots) await page.screenshot({ path: `${shots}/${name}.png` });
}

async function ringBill(page: Page, state: "posted" | "queued"): Promise<string> {
  await addProduct(page, "ors", "ORS Sachet Orange");
  await pickParties(page);
  await page.locator('[data-action="checkout-cash"]').click();
  const total = amountOf(await page.locator("[data-bill-total]").textContent());
  await page.locator("[data-cash-collected-input]").fill(String(total));
  await page.locator('[data-action="confirm-payment-entry"]').click();
  const card = page.locator(`.pos-success-card[data-checkout-summary="${state}"]`);
  await expect(card).toBeVisible({ timeout: 20_000 });
  const number = (await card.locator(".summary-row").filter({ hasText: /Local Reference|Invoice Number/ }).first().locator(".summary-row__value").textContent())?.trim() ?? "";
  expect(number).not.toBe("");
  await page.locator('[data-action="start-next-bill"]').click();
  await expect(page.locator(".pos-success-card")).toHaveCount(0);
  return number;
}

const listNumbers = (page: Page) => page.locator(".desktop-invoice-list-item__no").allTextContents();

test("invoices rung online and offline are listed, searched, filtered, stepped through and opened", async ({ page }) => {
  await page.setViewportSize({ width: 1460, height: 920 });
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await signInKeepingSession(page, tenant);
    const first = await ringBill(page, "posted");
    // The second bill's upload is held while the list is opened: the list read
    // meanwhile is reloaded once the upload is through, and shows the server's row.
    await tenant.control("POST", "/faults", { path: "/desktop/sales/sync", method: "POST", delay_ms: 4000, times: 1 });
    const second = await ringBill(page, "queued");
    await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
    const held = page.locator(".desktop-invoice-list-item").filter({ hasText: second });
    await expect(held).toContainText("Paid", { timeout: 20_000 });
    await page.locator('[data-action="switch-workspace"][data-workspace="sales"]').click();
    await tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
    const offline = await ringBill(page, "queued");

    // Offline the list comes from this device's queue alone, newest first.
    await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
    const items = page.locator(".desktop-invoice-list-item");
    await expect(items).toHaveCount(3);
    expect(await listNumbers(page)).toEqual([offline, second, first]);
    await expect(items.first()).toContainText("Pending Sync");
    await shot(page, "offline-list");

    const search = page.locator("[data-invoice-workspace-search]");
    await search.fill(second);
    await search.press("Enter");
    await expect(items).toHaveCount(1);
    expect(await listNumbers(page)).toEqual([second]);
    await search.fill("");
    await search.press("Enter");
    await expect(items).toHaveCount(3);

    await page.locator('[data-action="toggle-invoice-workspace-filter"]').click();
    await page.locator('[data-action="set-invoice-workspace-date-filter"][data-filter-value="today"]').click();
    await expect(page.locator(".desktop-invoice-filter-pill")).toHaveText("Filter: Today");
    await expect(items).toHaveCount(3);

    // The offline bill: its whole detail with the GST split, no request sent.
    await items.filter({ hasText: offline }).click();
    const detail = page.locator('[data-invoice-detail="local"]');
    await expect(detail).toBeVisible();
    await expect(detail.locator(".desktop-invoice-detail__titles h2")).toHaveText(offline);
    await expect(detail.locator(".desktop-invoice-section").filter({ hasText: "Item Summary" }).locator("tbody tr")).toHaveCount(1);
    const cgst = amountOf(await detail.locator(".desktop-invoice-total").filter({ hasText: "CGST" }).locator("strong").textContent());
    const sgst = amountOf(await detail.locator(".desktop-invoice-total").filter({ hasText: "SGST" }).locator("strong").textContent());
    const tax = amountOf(await detail.locator(".desktop-invoice-total").filter({ hasText: "Tax" }).locator("strong").textContent());
    expect(cgst).toBeGreaterThan(0);
    expect(Math.round((cgst + sgst) * 100)).toBe(Math.round(tax * 100));
    await shot(page, "offline-detail");

    // Previous and Next walk the queue: from the offline bill back to the first and forward again.
    await page.locator('[data-action="switch-workspace"][data-workspace="sales"]').click();
    const chip = page.locator(".pos-header-invoice__chip");
    await page.locator('.pos-header [data-action="previous-invoice"]').click();
    await expect(chip).toHaveText(offline);
    await page.locator('.pos-header [data-action="previous-invoice"]').click();
    await expect(chip).toHaveText(second);
    await page.locator('.pos-header [data-action="previous-invoice"]').click();
    await expect(chip).toHaveText(first);
    await page.locator('.pos-header [data-action="previous-invoice"]').click();
    await expect(page.locator(".pos-toast")).toContainText("There is no earlier local invoice on this device.");
    await page.locator('.pos-header [data-action="next-invoice"]').click();
    await expect(chip).toHaveText(second);
    await expect(page.locator(".pos-items-head h3")).toHaveText("Items");
    await shot(page, "offline-review");
    await page.locator('[data-action="close-posted-invoice"]').click();

    // Online again: the offline bill goes up, and the list is the server's.
    await tenant.control("DELETE", "/faults");
    await page.locator('[data-action="sync-now"]').click();
    await expect(page.locator(".pos-payments__note")).toContainText("Pending sync: 0.", { timeout: 20_000 });
    await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
    await page.locator('[data-action="refresh-invoice-workspace"]').click();
    await expect(items).toHaveCount(3);
    await expect(page.locator('[data-invoice-detail="posted"]')).toBeVisible();
    const posted = page.locator('[data-invoice-detail="posted"] .desktop-invoice-detail__titles h2');
    const newest = (await posted.textContent()) ?? "";
    await page.locator('[data-invoice-detail="posted"] [data-action="previous-invoice"]').click();
    await expect(posted).not.toHaveText(newest);
    await expect(page.locator('[data-invoice-detail="posted"] [data-action="next-invoice"]')).toBeEnabled();
    await page.locator('[data-invoice-detail="posted"] [data-action="next-invoice"]').click();
    await expect(posted).toHaveText(newest);
    await shot(page, "online-detail");
  } finally {
    await tenant.close();
  }
});

// Reads the cashier waits on, in Debian's chromium against the fake tenant:
// an invoice page, an invoice and a sales-return page whose answers never
// come end in their own error with a Try again that works.
import { expect, test } from "@playwright/test";
import { addProduct, confirmCash, onSignedInRoad, pickParties } from "./support/road";

const NO_ANSWER = "The server did not respond within 15 seconds. Check the connection and try again.";

test("an invoice page, an invoice and a sales-return page that never answer: each says so, and Try again loads it", async ({ page }) => {
  // Time flows as usual; the waits for an answer are moved on instead of sat out.
  await page.clock.install();
  await onSignedInRoad(page, async (tenant) => {
    await addProduct(page, "ors", "ORS Sachet Orange");
    await pickParties(page);
    await confirmCash(page);
    await expect(page.locator('.pos-success-card[data-checkout-summary="posted"]')).toBeVisible({ timeout: 20_000 });
    await page.locator('[data-action="start-next-bill"]').click();
    const state = (await tenant.control("GET", "/state")) as { tenants: Array<{ key: string; invoices: Array<{ id: number; invoice_no: string }> }> };
    const invoice = state.tenants.find((t) => t.key === "pharmacy")!.invoices[0]!;

    // The list's page hangs; then, on the retry, the invoice itself.
    await tenant.control("POST", "/faults", { path: "/desktop/invoices", method: "GET", hang: true, times: 1 });
    await tenant.control("POST", "/faults", { path: `/desktop/invoices/${invoice.id}`, method: "GET", hang: true, times: 1 });
    await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
    await expect(page.locator(".desktop-invoice-list__note")).toHaveText("Loading invoices...");
    await page.clock.fastForward(15_000);
    const listError = page.locator(".desktop-invoice-list__error");
    await expect(listError).toContainText(NO_ANSWER);
    await listError.locator('[data-action="refresh-invoice-workspace"]').click();
    await expect(page.locator(".desktop-invoice-list-item").filter({ hasText: invoice.invoice_no })).toBeVisible();
    await expect(listError).toHaveCount(0);
    const pane = page.locator(".desktop-invoice-empty");
    await expect(pane).toContainText("The selected invoice detail is loading.");
    await page.clock.fastForward(15_000);
    await expect(pane).toContainText("The invoice detail could not be loaded.");
    await expect(page.locator(".pos-toast")).toHaveText(NO_ANSWER);
    await pane.locator('[data-action="open-invoice-workspace-entry"]').click();
    await expect(page.locator('[data-invoice-detail="posted"] .desktop-invoice-detail__titles h2')).toHaveText(invoice.invoice_no);

    // A sales-return page that hangs, with nothing saved on this device yet.
    await tenant.control("POST", "/faults", { path: "/desktop/sales-returns", method: "GET", hang: true, times: 1 });
    await page.locator('[data-action="toggle-module-menu"]').click();
    await page.locator('.desktop-module-menu [data-workspace="sales-returns-list"]').click();
    await expect(page.locator(".desktop-return-list__note")).toHaveText("Loading sales returns...");
    await page.clock.fastForward(15_000);
    const returnsError = page.locator(".desktop-return-list__error");
    await expect(returnsError).toContainText("Sales returns could not be loaded. No saved records are available.");
    const asked = async () => ((await tenant.control("GET", "/log?path=/desktop/sales-returns&method=GET")) as { requests: unknown[] }).requests.length;
    expect(await asked()).toBe(1);
    await returnsError.locator('[data-action="search-sales-return-list"]').click();
    await expect(page.locator(".desktop-return-list__note")).toHaveText("No sales returns found.");
    expect(await asked()).toBe(2);
  });
});

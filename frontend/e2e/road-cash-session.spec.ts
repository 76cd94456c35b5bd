// A day of the cash drawer in Debian's chromium against the fake tenant: the
// pharmacy keeps cash sessions on, so sign-in lands on them; open with 100,
// bill 60 in cash, cash in 50, count the drawer and close it, and then the
// next bill is refused until today's session is opened again.
import { expect, test, type Page } from "@playwright/test";
import { startTenant, type RunningTenant } from "./support/fakeTenant";
import { amountOf, card, searchProduct, signInToCashSessions } from "./support/billingScreen";

const tonic = {
  id: 1960, sku: "DRW-TON", name: "Drawer Tonic 100ml", generic_name: "Tonic", composition: "Tonic syrup",
  rx_required: false, gst_rate: 12, rack_no: "C1", pack_qty: 1, is_loose: false, unit_label: "Bottle", stock_tracking_mode: "batch_expiry",
  batches: [{ id: 59601, batch_no: "DT-01", expiry_date: new Date(Date.now() + 400 * 86_400_000).toISOString().slice(0, 10), received_at: new Date().toISOString(), available_qty: 40, mrp: 60, selling_price: 60, pack_qty: 1, gst_percent: 12, purchase_price: 40 }],
};

const toast = (page: Page) => page.locator(".pos-toast");

interface SessionFacts {
  status: string;
  counted_closing_cash: number | null;
  movements: number;
  invoices: string[];
}

async function serverSessions(tenant: RunningTenant): Promise<SessionFacts[]> {
  const state = (await tenant.control("GET", "/state")) as { tenants: Array<{ key: string; cash_sessions: SessionFacts[] }> };
  return state.tenants.find((t) => t.key === "pharmacy")!.cash_sessions;
}

async function billOneTonic(page: Page): Promise<void> {
  await searchProduct(page, "drawer tonic");
  await card(page, tonic.name).locator('[data-action="fifo-add"]').click();
  await expect(page.locator(".picker-panel")).toHaveCount(0);
  await page.keyboard.press("Enter");
  await page.locator('[data-action="use-default-customer"]').click();
  await page.locator('[data-action="copy-customer-to-patient"]').click();
  await expect(page.locator("[data-patient-input]")).not.toHaveValue("");
  await page.locator("[data-quick-product-search-input]").focus();
  await page.keyboard.press("F2");
  await expect(page.locator(".payentry-panel")).toBeVisible();
  expect(amountOf(await page.locator("[data-bill-total]").textContent())).toBe(60);
  await page.locator("[data-cash-collected-input]").fill("60");
  await page.locator("[data-cash-collected-input]").press("Enter");
}

test("open with 100, a cash bill of 60, cash in 50, close by count with discrepancy 0, then billing waits", async ({ page }) => {
  test.setTimeout(120_000);
  const tenant = await startTenant();
  try {
    await tenant.control("POST", "/data", { kind: "catalog", store_id: 1, upsert: [tonic] });
    await signInToCashSessions(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
    await expect(page.locator(".cash-session-open h2")).toHaveText("Open Cash Session");
    await page.screenshot({ path: "../test-artifacts/cash-open-form.png" });

    await page.locator("#cash-session-opening").fill("100");
    await page.locator('[data-cash-action="open-cash-session"]').click();
    await expect(toast(page)).toHaveText("Cash session opened. Continue your invoice.");
    await expect(page.locator("[data-quick-product-search-input]")).toBeVisible();

    await billOneTonic(page);
    await expect(page.locator('.pos-success-card[data-checkout-summary="posted"]')).toBeVisible({ timeout: 20_000 });
    // The upload's own confirmation comes just after the card turns posted; seen first, it cannot take the place of the cash-in's.
    await expect(toast(page)).toHaveText(/^Invoice .* posted successfully\.$/);

    await page.locator('[data-action="switch-workspace"][data-workspace="cash-sessions"]').first().click();
    await page.locator('[data-cash-action="show-cash-movement"]').click();
    await page.locator("#cash-movement-amount").fill("50");
    await page.locator("#cash-movement-note").fill("Change float");
    const cashIn = page.locator('[data-cash-action="cash-in"]');
    await cashIn.dblclick();
    await expect(toast(page)).toHaveText("Cash in recorded.");
    const stats = page.locator(".cash-session-stat");
    await expect(stats.nth(1).locator("strong")).toHaveText("₹60.00");
    await expect(stats.nth(2).locator("strong")).toHaveText("In ₹50.00");
    await expect(page.locator(".cash-session-row.is-strong").first()).toContainText("₹210.00");
    await page.screenshot({ path: "../test-artifacts/cash-workspace.png" });

    await page.locator('[data-cash-action="show-cash-close"]').click();
    const dialog = page.locator(".cash-modal");
    await expect(dialog.locator(".cash-denomination-expected strong")).toHaveText("₹210.00");
    await dialog.locator('[data-cash-denomination="200"]').fill("1");
    await dialog.locator('[data-cash-denomination="10"]').fill("1");
    await expect(dialog.locator("[data-cash-counted-total]")).toHaveText("₹210.00");
    await expect(dialog.locator("[data-cash-difference]")).toHaveText("₹0.00");
    await page.screenshot({ path: "../test-artifacts/cash-close-count.png" });
    await dialog.locator('[data-cash-action="cash-close-next"]').click();
    await expect(page.locator("#cash-closing-card")).toBeFocused();
    await page.locator("#cash-closing-card").fill("0");
    await page.locator("#cash-closing-upi").fill("0");
    await page.screenshot({ path: "../test-artifacts/cash-close-online.png" });
    await dialog.locator('[data-cash-action="close-cash-session"]').click();
    await expect(toast(page)).toHaveText("Cash session closed.");
    await expect(page.locator(".cash-modal")).toHaveCount(0);
    const discrepancy = page.locator("[data-cash-discrepancy]");
    await expect(discrepancy.locator("strong")).toHaveText("₹0.00");
    await expect(discrepancy.locator("small")).toHaveText("Drawer matched exactly");
    await page.screenshot({ path: "../test-artifacts/cash-closed.png" });

    const [session] = await serverSessions(tenant);
    expect(session).toMatchObject({ status: "closed", counted_closing_cash: 210, movements: 1 });
    expect(session.invoices).toHaveLength(1);

    // The next bill: the shortcut opens the entry, confirming it meets the gate.
    await page.locator('[data-action="switch-workspace"][data-workspace="sales"]').first().click();
    await page.locator('[data-action="start-next-bill"]').first().click();
    await billOneTonic(page);
    await expect(toast(page)).toHaveText("Open today's cash session before billing.");
    await expect(page.locator(".cash-session-open")).toBeVisible();
    await expect(page.locator(".payentry-panel")).toHaveCount(0);
    expect((await serverSessions(tenant))[0].invoices).toHaveLength(1);
  } finally {
    await tenant.close();
  }
});

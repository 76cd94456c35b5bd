// The road of a bill, online and offline, in Debian's chromium against the
// fake tenant: paid, summarised, kept through a closed page, and uploaded
// exactly once when the server comes back.
import { expect, test, type Page } from "@playwright/test";
import { startTenant, type RunningTenant } from "./support/fakeTenant";
import { withoutCashSessions } from "./support/billingScreen";
import { addProduct, confirmCash, pickParties, signInKeepingSession } from "./support/road";

interface LogEntry {
  method: string;
  path: string;
  status: number | string | null;
  body: { sales?: Array<{ reference?: string; invoice_no?: string }> } | null;
}

interface TenantState {
  tenants: Array<{ invoices: Array<{ reference: string; invoice_no: string }> }>;
}

async function syncRequests(tenant: RunningTenant): Promise<LogEntry[]> {
  const log = (await tenant.control("GET", "/log?path=/desktop/sales/sync&method=POST")) as { requests: LogEntry[] };
  return log.requests;
}

/** How many answered uploads carried a sale with this invoice number. */
async function uploadsOf(tenant: RunningTenant, invoiceNo: string): Promise<number> {
  const entries = await syncRequests(tenant);
  return entries.filter((e) => e.status === 200 && (e.body?.sales ?? []).some((s) => s.invoice_no === invoiceNo)).length;
}

async function invoicesNumbered(tenant: RunningTenant, invoiceNo: string): Promise<number> {
  const state = (await tenant.control("GET", "/state")) as TenantState;
  return state.tenants.flatMap((t) => t.invoices).filter((i) => i.invoice_no === invoiceNo).length;
}

/** The number shown on the summary: "Local Reference" or "Invoice Number". */
async function summaryNumber(page: Page): Promise<string> {
  const row = page.locator(".pos-success-card .summary-row").filter({ hasText: /Local Reference|Invoice Number/ }).first();
  const value = (await row.locator(".summary-row__value").textContent())?.trim() ?? "";
  expect(value).not.toBe("");
  return value;
}

test("a bill is paid online, and an offline bill survives a closed page and is uploaded once", async ({ page, context }) => {
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await signInKeepingSession(page, tenant);

    // Online: paid, posted by the server at once.
    await addProduct(page, "ors", "ORS Sachet Orange");
    await pickParties(page);
    await confirmCash(page);
    const posted = page.locator('.pos-success-card[data-checkout-summary="posted"]');
    await expect(posted).toBeVisible({ timeout: 20_000 });
    await expect(posted).toContainText("Invoice Number");
    const onlineNo = await summaryNumber(page);
    expect(await invoicesNumbered(tenant, onlineNo)).toBe(1);

    // Offline: the server cannot be reached at all.
    await page.locator('[data-action="start-next-bill"]').click();
    await expect(page.locator(".pos-success-card")).toHaveCount(0);
    await tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
    await addProduct(page, "ors", "ORS Sachet Orange");
    await pickParties(page);
    await confirmCash(page);
    const queued = page.locator('.pos-success-card[data-checkout-summary="queued"]');
    await expect(queued).toBeVisible({ timeout: 20_000 });
    const offlineNo = await summaryNumber(page);
    expect(offlineNo).not.toBe(onlineNo);
    // Closed while the upload is still being tried.
    await page.close();

    const again = await context.newPage();
    await again.goto("/");
    await expect(again.locator(".pos-shell")).toBeVisible({ timeout: 30_000 });
    // The finished bill is back on its tab, locked: it can be printed, not paid again.
    const back = again.locator('.pos-success-card[data-checkout-summary="queued"]');
    await expect(back).toBeVisible({ timeout: 15_000 });
    expect(await summaryNumber(again)).toBe(offlineNo);
    await again.keyboard.press("F2");
    await expect(again.locator(".payentry-panel")).toHaveCount(0);
    await expect(again.locator('[data-action="checkout-cash"]')).toBeDisabled();
    await expect(again.locator("tr.pos-line:not(.pos-line--search) [data-qty-input]").first()).toBeDisabled();
    // Queued once: the crash-safe write left no second copy to upload.
    await expect(again.locator(".pos-payments__note")).toContainText("Pending sync: 1.");
    expect(await invoicesNumbered(tenant, offlineNo)).toBe(0);
    expect(await uploadsOf(tenant, offlineNo)).toBe(0);

    // The server is back: the queue goes up, this bill once.
    await tenant.control("DELETE", "/faults");
    await again.locator('[data-action="sync-now"]').click();
    await expect.poll(() => invoicesNumbered(tenant, offlineNo), { timeout: 20_000 }).toBe(1);
    await expect(again.locator('.pos-success-card[data-checkout-summary="posted"]')).toBeVisible({ timeout: 15_000 });
    await expect(again.locator(".pos-payments__note")).toContainText("Pending sync: 0.");
    // Later runs find nothing left to send.
    await again.locator('[data-action="sync-now"]').click();
    await again.waitForTimeout(1_500);
    expect(await uploadsOf(tenant, offlineNo)).toBe(1);
    expect(await uploadsOf(tenant, onlineNo)).toBe(1);
    expect(await invoicesNumbered(tenant, offlineNo)).toBe(1);
  } finally {
    await tenant.close();
  }
});

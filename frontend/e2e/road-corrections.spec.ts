// Corrections of finalised bills in Debian's chromium against the fake tenant:
// a serial-goods bill rung offline whose unit the server sold meanwhile is
// refused, repaired with a replacement unit and posted once; then one posted
// invoice is voided online, one offline, and one is edited.
import { expect, test, type Page } from "@playwright/test";
import { startTenant, type RunningTenant } from "./support/fakeTenant";
import { amountOf, signIn, withoutCashSessions } from "./support/billingScreen";

const shots = process.env.CORRECTION_SHOTS;

async function shot(page: Page, name: string): Promise<void> {
  if (shots) await page.screenshot({ path: `${shots}/${name}.png` });
}

/** Another till of the store, signed in and approved; `sell` makes the server sell a unit there. */
async function otherTill(tenant: RunningTenant): Promise<{ sell(unitId: number, serial: string): Promise<void> }> {
  const device = { device_name: "Other till", device_id: "other-till", platform: "Linux", app_version: "0.1.25" };
  const post = async (path: string, body: unknown, token?: string) => {
    const res = await fetch(`${tenant.baseUrl}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}`, "X-Desktop-App-Version": "0.1.25" } : {}) },
      body: JSON.stringify(body),
    });
    return res.json() as Promise<any>;
  };
  const token = (await post("/desktop/auth/login", { email: "demo@music.test", password: "demo-pass-123", ...device })).auth.token as string;
  await post("/desktop/register-claims", device, token);
  await tenant.control("POST", "/register-claims/approve", { device_id: device.device_id });
  return {
    async sell(unitId, serial) {
      const line = {
        product_id: 3001, product_name: "Electric Guitar ST Sunburst", inventory_id: 7001, batch_no: "LOT-3001", pack_qty: 1, quantity: 1,
        price: 45000, gst_percent: 18, allocation_mode: "manual", serial_unit_ids: [unitId], serial_numbers: [serial], line_total: 45000,
      };
      const sale = { reference: `other-${unitId}`, store_id: 3, paid_amount: 45000, remaining_amount: 0, totals: { total: 45000 }, lines: [line] };
      expect((await post("/desktop/sales/sync", { sales: [sale] }, token)).result.synced).toHaveLength(1);
    },
  };
}

async function ringGuitar(page: Page, serial: string, name = "Electric Guitar ST Sunburst"): Promise<string> {
  const quick = page.locator("[data-quick-product-search-input]");
  await quick.fill(serial);
  await quick.press("Enter");
  await page.locator(".picker-card").filter({ hasText: name }).locator('[data-action="use-serial"]').first().click();
  await expect(page.locator(".picker-panel")).toHaveCount(0);
  await page.locator('[data-action="use-default-customer"]').click();
  await page.locator('[data-action="checkout-cash"]').click();
  const total = amountOf(await page.locator("[data-bill-total]").textContent());
  await page.locator("[data-cash-collected-input]").fill(String(total));
  await page.locator('[data-action="confirm-payment-entry"]').click();
  const card = page.locator(".pos-success-card");
  await expect(card).toBeVisible({ timeout: 20_000 });
  const number = (await card.locator(".summary-row").filter({ hasText: /Local Reference|Invoice Number/ }).first().locator(".summary-row__value").textContent())?.trim() ?? "";
  await page.locator('[data-action="start-next-bill"]').click();
  await expect(card).toHaveCount(0);
  return number;
}

async function serverInvoices(tenant: RunningTenant): Promise<Array<{ id: number; reference: string; invoice_no: string; status: string }>> {
  const state = (await tenant.control("GET", "/state")) as { tenants: Array<{ key: string; invoices: Array<{ id: number; reference: string; invoice_no: string; status: string }> }> };
  return state.tenants.find((t) => t.key === "music")!.invoices.filter((i) => !i.reference.startsWith("other-"));
}

const offline = (tenant: RunningTenant) => tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
const online = (tenant: RunningTenant) => tenant.control("DELETE", "/faults");

async function openInvoices(page: Page): Promise<void> {
  await page.locator('[data-action="switch-workspace"][data-workspace="invoices"]').click();
  await expect(page.locator(".desktop-invoice-list-item").first()).toBeVisible({ timeout: 20_000 });
}

test("a serial conflict is repaired and posted once; invoices are voided online and offline, and edited", async ({ page }) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1460, height: 920 });
  const tenant = await startTenant();
  page.on("dialog", (dialog) => void (dialog.type() === "prompt" ? dialog.accept("Customer returned it") : dialog.accept()));
  try {
    await withoutCashSessions(tenant, "music");
    await signIn(page, tenant, "demo@music.test");

    // Offline, FW-ST-0001 is sold here while the server sells it on another till.
    const till = await otherTill(tenant);
    await offline(tenant);
    const conflicted = await ringGuitar(page, "FW-ST-0001");
    await online(tenant);
    await till.sell(9001, "FW-ST-0001");
    await page.locator('[data-action="sync-now"]').click();
    const failed = page.locator('[data-action="open-sync-failed-invoices"]');
    await expect(failed).toBeVisible({ timeout: 30_000 });
    await failed.click();
    const entry = page.locator(".desktop-invoice-list-item").filter({ hasText: conflicted });
    await expect(entry).toContainText("Sync Failed", { timeout: 20_000 });
    await entry.click();
    await page.locator('[data-action="open-serial-conflict-resolution"]').click();
    const modal = page.locator(".serial-conflict-modal");
    await expect(modal).toBeVisible();
    await expect(modal.locator('[data-action="apply-serial-conflict-resolution"]')).toBeDisabled();
    await expect(modal.locator('[data-serial-conflict-unit-id="9001"]')).toHaveCount(0);
    await modal.locator('[data-serial-conflict-unit-id="9002"]').check();
    await expect(modal.locator(".serial-conflict-line__count")).toHaveText("1 / 1 selected");
    // A second unit for a line of one is refused, and its box is drawn unticked again.
    await modal.locator('[data-serial-conflict-unit-id="9003"]').click();
    await expect(modal.locator(".serial-conflict-line__refused")).toHaveText("Select exactly 1 serial number(s) for this invoice line.");
    await expect(modal.locator('[data-serial-conflict-unit-id="9003"]')).not.toBeChecked();
    await expect(modal.locator('[data-serial-conflict-unit-id="9002"]')).toBeChecked();
    await shot(page, "conflict-dialog");
    await modal.locator('[data-action="apply-serial-conflict-resolution"]').click();
    await expect(modal).toHaveCount(0);
    await expect.poll(async () => (await serverInvoices(tenant)).filter((i) => i.invoice_no === conflicted).length, { timeout: 30_000 }).toBe(1);
    const detail = page.locator("[data-invoice-detail]");
    const search = page.locator("[data-invoice-workspace-search]");
    await search.fill("");
    await search.press("Enter");
    await page.locator(".desktop-invoice-list-item").filter({ hasText: conflicted }).first().click();
    await expect(detail).toContainText("FW-ST-0002");
    expect(await serverInvoices(tenant)).toHaveLength(1);

    // Void online: the server voids it at once.
    await page.locator('[data-action="switch-workspace"][data-workspace="sales"]').click();
    const second = await ringGuitar(page, "FW-ST-0003");
    await openInvoices(page);
    await page.locator(".desktop-invoice-list-item").filter({ hasText: second }).click();
    const posted = page.locator('[data-invoice-detail="posted"]');
    await expect(posted).toBeVisible();
    // A heartbeat lost to a busy machine leaves the register offline for a beat, and then the void is queued instead.
    await expect(page.locator(".desktop-status--online")).toBeVisible({ timeout: 20_000 });
    await posted.locator('[data-action="void-posted-invoice"]').click();
    await expect(posted).toContainText("Voided", { timeout: 20_000 });
    await shot(page, "voided-online");
    await expect.poll(async () => (await serverInvoices(tenant)).find((i) => i.invoice_no === second)?.status).toBe("voided");

    // Void offline: recorded on this device's copy and sent when the server is back.
    await offline(tenant);
    await page.locator('[data-action="sync-now"]').click();
    await expect(page.locator(".desktop-status--offline")).toBeVisible({ timeout: 20_000 });
    await page.locator('[data-action="refresh-invoice-workspace"]').click();
    const copy = page.locator(".desktop-invoice-list-item").filter({ hasText: conflicted });
    await expect(copy).toBeVisible({ timeout: 20_000 });
    await copy.click();
    const local = page.locator('[data-invoice-detail="local"]');
    await local.locator('[data-action="void-local-invoice"]').click();
    await expect(page.locator(".desktop-invoice-list-item").filter({ hasText: conflicted })).toContainText("Void Pending");
    await shot(page, "void-pending");
    await online(tenant);
    await page.locator('[data-action="sync-now"]').click();
    await expect.poll(async () => (await serverInvoices(tenant)).find((i) => i.invoice_no === conflicted)?.status, { timeout: 30_000 }).toBe("voided");

    // Edit: a posted bill takes a second unit on the billing screen and goes back to the server.
    await page.locator('[data-action="switch-workspace"][data-workspace="sales"]').click();
    const third = await ringGuitar(page, "DR10-A-771", "Acoustic Guitar Dreadnought");
    await openInvoices(page);
    await page.locator(".desktop-invoice-list-item").filter({ hasText: third }).click();
    // An edit needs the server: offline for a beat, it is refused with a notice, as the void above would be queued.
    await expect(page.locator(".desktop-status--online")).toBeVisible({ timeout: 20_000 });
    await page.locator('[data-invoice-detail="posted"] [data-action="open-active-invoice-edit"]').click();
    await expect(page.locator('[data-action="update-posted-invoice"]')).toBeVisible();
    const quick = page.locator("[data-quick-product-search-input]");
    await quick.fill("DR10-A-772");
    await quick.press("Enter");
    await page.locator(".picker-card").filter({ hasText: "Acoustic Guitar Dreadnought" }).locator('[data-action="use-serial"]').first().click();
    await expect(page.locator("tr.pos-line:not(.pos-line--search) .pos-line-badge--serial")).toContainText("DR10-A-771, DR10-A-772");
    await shot(page, "edit-on-billing-screen");
    await page.locator('[data-action="update-posted-invoice"]').click();
    await expect(page.locator('[data-action="update-posted-invoice"]')).toHaveCount(0, { timeout: 20_000 });
    const edited = (await serverInvoices(tenant)).find((i) => i.invoice_no === third)!;
    const log = (await tenant.control("GET", "/log?method=PUT")) as { requests: Array<{ path: string; status: number; body: { lines: Array<{ serial_unit_ids: number[] }>; paid_amount: number; remaining_amount: number; totals: { total: number } } }> };
    const put = log.requests.find((r) => r.path === `/desktop/invoices/${edited.id}`)!;
    expect(put.status).toBe(200);
    expect(put.body.lines[0]!.serial_unit_ids).toEqual([9011, 9012]);
    expect(put.body.paid_amount + put.body.remaining_amount).toBe(put.body.totals.total);
  } finally {
    await tenant.close();
  }
});

// Server texts of 3,000 characters (store, cashier, product, batch, rack,
// customer, shortcut labels, invoice number) do not break the billing screen:
// buttons keep their labels and nothing grows wider than the window.
// Screenshots go to test-artifacts/ for a person to look at.
import { expect, test, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { startTenant } from "./support/fakeTenant";
import { amountOf, card, expectNoOverflow, searchProduct, signIn, withoutCashSessions } from "./support/billingScreen";
import { pickParties } from "./support/road";

const artifacts = fileURLToPath(new URL("../../test-artifacts/", import.meta.url));
const long = (start: string, word: string) => (start + word.repeat(Math.ceil(3000 / word.length))).slice(0, 3000);
const STORE = long("Sunrise ", "Pharmacy Indiranagar Branch ");
const CASHIER = long("Asha ", "Pillai ");
const PRODUCT = long("Longname ", "Ayurvedic Herbal Tonic ");

const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

/** Every payment button still shows its mode, and the title bar fits the window. */
async function expectLabelsKept(page: Page): Promise<void> {
  const facts = await page.evaluate(() => {
    const w = innerWidth;
    const clipped = [...document.querySelectorAll(".pos-pay-button")].filter((button) => {
      const label = button.querySelector(".pos-pay-button__label")!.getBoundingClientRect();
      const b = button.getBoundingClientRect();
      return label.left < b.left || label.right > b.right || label.width < 10;
    }).map((button) => button.textContent!.slice(0, 20));
    const wide = [...document.querySelectorAll(".desktop-browser-chrome button, .desktop-browser-store, .desktop-session-strip, .pos-aside-section, .pos-total-block")]
      .filter((el) => el.getBoundingClientRect().right > w + 0.5)
      .map((el) => el.className);
    return { clipped, wide };
  });
  expect(facts).toEqual({ clipped: [], wide: [] });
}

test("3,000-character server texts are clamped with the full text as a tooltip", async ({ page }) => {
  test.setTimeout(120_000);
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await tenant.control("POST", "/context", {
      tenant: "pharmacy",
      settings: { pos_card_shortcut: long("F3", "-long-label"), pos_upi_shortcut: long("F4", "X"), pos_new_bill_shortcut: long("ALT+", "N") },
    });
    await tenant.control("POST", "/registers/101", { invoice_prefix: long("IND", "LONGPREFIX") });
    await tenant.control("POST", "/data", { kind: "customers", upsert: [{ id: 301, name: long("Walk-in ", "Customer ") }] });
    await tenant.control("POST", "/data", {
      kind: "catalog", store_id: 1,
      upsert: [{
        id: 7301, sku: "LONGNAME", name: PRODUCT, generic_name: "Tonic", composition: "Herbs", rx_required: false, gst_rate: 12,
        rack_no: long("R", "ACK"), pack_qty: 1, is_loose: false, unit_label: long("Bottle", "s"), stock_tracking_mode: "batch_expiry",
        batches: [{ id: 79301, batch_no: long("B", "ATCH"), expiry_date: day(300), received_at: new Date().toISOString(), available_qty: 50, mrp: 250, selling_price: 240, pack_qty: 1, gst_percent: 12, purchase_price: 150 }],
      }],
    });
    // The store's and the cashier's names as a tenant server could send them.
    await page.route("**/desktop/**", async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replaceAll("Sunrise Pharmacy - Indiranagar", STORE).replaceAll("Asha Pillai", CASHIER);
      await route.fulfill({ response, body });
    });
    await page.setViewportSize({ width: 1460, height: 920 });
    await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
    await searchProduct(page, "longname");
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: `${artifacts}long-texts-picker-1460x920.png` });
    const panel = (await page.locator(".picker-panel").boundingBox())!;
    for (const box of await page.locator(".picker-card").evaluateAll((cards) => cards.map((c) => c.getBoundingClientRect().right))) {
      expect(box).toBeLessThanOrEqual(panel.x + panel.width + 0.5);
    }
    await card(page, PRODUCT.slice(0, 40)).locator('[data-action="fifo-add"]').click();
    await expect(page.locator(".picker-panel")).toHaveCount(0);
    await page.locator("[data-qty-input]").first().press("Enter");
    await pickParties(page);

    await expect(page.locator(".desktop-browser-store__name")).toHaveAttribute("title", STORE);
    await expect(page.locator(".pos-line-name")).toHaveAttribute("title", PRODUCT);
    const line = page.locator("tr.pos-line:not(.pos-line--search)").first();
    for (const size of [{ width: 1460, height: 920 }, { width: 1180, height: 760 }]) {
      await page.setViewportSize(size);
      await page.screenshot({ path: `${artifacts}long-texts-${size.width}x${size.height}.png` });
      // Rack, unit and batch number are each cut to one line: the bill line stays a line.
      expect((await line.boundingBox())!.height).toBeLessThan(200);
      await expectNoOverflow(page);
      await expectLabelsKept(page);
    }

    await page.setViewportSize({ width: 1460, height: 920 });
    await page.locator('[data-action="checkout-cash"]').click();
    const collected = page.locator("[data-cash-collected-input]");
    await collected.fill(String(amountOf(await page.locator("[data-bill-total]").textContent())));
    await collected.press("Enter");
    await expect(page.locator(".pos-success-card")).toBeVisible({ timeout: 20_000 });
    await expect(page.locator(".pos-items-head__text")).toContainText("INDLONGPREFIX");
    await expect(page.locator(".pos-header-invoice__chip")).toHaveAttribute("title", /^INDLONGPREFIX.{2900,}/);
    for (const action of ["previous-invoice", "next-invoice", "create-new-bill"]) {
      await expect(page.locator(`.pos-header [data-action="${action}"]`)).toBeInViewport({ ratio: 1 });
    }
    await page.screenshot({ path: `${artifacts}long-texts-toast-1460x920.png` });
    const toast = (await page.locator(".pos-toast").boundingBox())!;
    expect(toast.height).toBeLessThan(160);
    await expect(page.locator(".pos-toast")).toHaveCount(0, { timeout: 6_000 });
    await page.screenshot({ path: `${artifacts}long-texts-posted-1460x920.png` });
    await expectNoOverflow(page);
    await expectLabelsKept(page);

    // The store screen and the profile menu with the same names.
    await page.locator('[data-action="toggle-profile-menu"]').click();
    const menu = (await page.locator(".desktop-profile-menu").boundingBox())!;
    expect(menu.x).toBeGreaterThanOrEqual(0);
    expect(menu.height).toBeLessThan(300);
    await page.locator('.desktop-profile-menu [data-action="open-desktop-store-picker"]').click();
    await expect(page.locator(".desktop-store-card").first()).toBeVisible();
    await page.screenshot({ path: `${artifacts}long-texts-stores-1460x920.png` });
    for (const el of [".desktop-auth-card", ".desktop-store-card"]) {
      const box = (await page.locator(el).first().boundingBox())!;
      expect(box.x + box.width).toBeLessThanOrEqual(1460);
      expect(box.height).toBeLessThan(el === ".desktop-store-card" ? 120 : 900);
    }
  } finally {
    await tenant.close();
  }
});

// Several open bills in tabs survive a reload of the page: each tab comes back
// in its place with its own lines, quantities and customer, and the active one stays active.
import { expect, test, type Page } from "@playwright/test";
import { startTenant } from "./support/fakeTenant";
import { withoutCashSessions } from "./support/billingScreen";
import { addProduct, pickParties, signInKeepingSession } from "./support/road";

const tabs = (page: Page) => page.locator(".pos-bill-tab__button");
const lines = (page: Page) => page.locator("tr.pos-line:not(.pos-line--search)");

async function openTab(page: Page, label: string): Promise<void> {
  await page.locator(".pos-bill-tab__button", { hasText: label }).click();
  await expect(page.locator(".pos-bill-tab.is-active .pos-bill-tab__button")).toHaveText(label);
}

async function expectBill(page: Page, products: string[], qty?: string): Promise<void> {
  await expect(lines(page)).toHaveCount(products.length);
  for (const [i, name] of products.entries()) await expect(lines(page).nth(i)).toContainText(name);
  if (qty !== undefined) await expect(lines(page).first().locator("[data-qty-input]")).toHaveValue(qty);
}

test("every open bill is found again after a reload", async ({ page }) => {
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await signInKeepingSession(page, tenant);

    // Bill 1: one line. Bill 2: two lines, a quantity and a customer. Bill 3: one line.
    await addProduct(page, "ors", "ORS Sachet Orange");
    await page.locator(".pos-bill-tab--new").click();
    await expect(tabs(page)).toHaveCount(2);
    await addProduct(page, "bandage", "Adhesive Bandage Strips");
    const qty = lines(page).first().locator("[data-qty-input]");
    await qty.fill("3");
    await qty.press("Enter");
    await addProduct(page, "insulin", "Insulin Glargine 100IU");
    await pickParties(page);
    await page.locator(".pos-bill-tab--new").click();
    await expect(tabs(page)).toHaveCount(3);
    await addProduct(page, "azith", "Azithromycin 500mg");
    // Bill 1 is saved last, so the save times alone would bring it back third.
    await openTab(page, "Bill 1");
    const first = lines(page).first().locator("[data-qty-input]");
    await first.fill("2");
    await first.press("Enter");
    // Leave Bill 2 active: switching saves the bill being left.
    await openTab(page, "Bill 2");
    await expectBill(page, ["Adhesive Bandage Strips", "Insulin Glargine 100IU"], "3");
    // Past the autosave delay.
    await page.waitForTimeout(600);

    await page.reload();
    await expect(page.locator(".pos-shell")).toBeVisible({ timeout: 30_000 });
    await expect(tabs(page)).toHaveText(["Bill 1", "Bill 2", "Bill 3"]);
    await expect(page.locator(".pos-bill-tab.is-active .pos-bill-tab__button")).toHaveText("Bill 2");
    await expectBill(page, ["Adhesive Bandage Strips", "Insulin Glargine 100IU"], "3");
    await expect(page.locator(".pos-aside-section--customer .pos-party-card")).toBeVisible();
    await expect(page.locator("[data-patient-input]")).not.toHaveValue("");

    await openTab(page, "Bill 1");
    await expectBill(page, ["ORS Sachet Orange"], "2");
    await expect(page.locator(".pos-aside-section--customer .pos-party-card")).toHaveCount(0);
    await openTab(page, "Bill 3");
    await expectBill(page, ["Azithromycin 500mg"]);
  } finally {
    await tenant.close();
  }
});

// A new customer from ten typed digits, billed and uploaded, then found again
// under "Prev Txn", opened in a temporary invoice tab, and back to the bill.
import { expect, test } from "@playwright/test";
import { amountOf } from "./support/billingScreen";
import { addProduct, onSignedInRoad, shotsTo } from "./support/road";

const shot = shotsTo(process.env.PARTY_SHOTS);

test("a customer added from the search is billed, and their bill opens from Prev Txn in a temporary tab", async ({ page }) => {
  await onSignedInRoad(page, async (tenant) => {
    await addProduct(page, "ors", "ORS Sachet Orange");

    const field = page.locator("[data-customer-input]");
    await field.click();
    await field.pressSequentially("9876512345", { delay: 20 });
    const offer = page.locator('[data-action="create-customer"]');
    await expect(offer).toHaveText("+ Add 9876512345 as new customer");
    await shot(page, "customer-offer");
    await offer.click();

    const modal = page.locator(".entity-modal-panel");
    await expect(modal.locator("[data-new-customer-phone]")).toHaveValue("9876512345");
    await expect(modal.locator("[data-new-customer-name]")).toBeFocused();
    await modal.locator("[data-new-customer-gstin]").fill("99abcde1234f1z5");
    await modal.locator('[data-action="save-customer"]').click();
    const errors = modal.locator(".entity-modal-error");
    await expect(errors).toHaveText(["Customer name is required.", "The GSTIN must begin with a valid Indian state code."]);
    await shot(page, "customer-modal-errors");
    await modal.locator("[data-new-customer-name]").fill("Ravi <b>Kumar</b>");
    await expect(errors).toHaveCount(1);
    await modal.locator("[data-new-customer-gstin]").fill("29abcde1234f1z5");
    await modal.locator('[data-action="save-customer"]').click();
    await expect(modal).toHaveCount(0);
    const partyCard = page.locator(".pos-aside-section--customer .pos-party-card");
    await expect(partyCard.locator("strong")).toHaveText("Ravi <b>Kumar</b>");
    await expect(page.locator('[data-action="copy-customer-to-patient"]')).toBeFocused();

    await page.locator('[data-action="copy-customer-to-patient"]').click();
    await page.locator('[data-action="checkout-cash"]').click();
    await page.locator("[data-cash-collected-input]").fill(String(amountOf(await page.locator("[data-bill-total]").textContent())));
    await page.locator('[data-action="confirm-payment-entry"]').click();
    const posted = page.locator('.pos-success-card[data-checkout-summary="posted"]');
    await expect(posted).toBeVisible({ timeout: 20_000 });
    const number = ((await posted.locator(".summary-row").filter({ hasText: "Invoice Number" }).locator(".summary-row__value").textContent()) ?? "").trim();
    expect(number).not.toBe("");
    await page.locator('[data-action="start-next-bill"]').click();

    // The next bill: the customer found by phone, and their previous bill.
    await field.click();
    await field.pressSequentially("98765123", { delay: 20 });
    await expect(field).toHaveValue("98765123");
    await shot(page, "customer-suggestions");
    await page.locator('[data-action="select-customer"]').filter({ hasText: "Ravi" }).click();
    await page.locator('[data-action="open-customer-transactions"]').click();
    const panel = page.locator(".customer-transactions-panel");
    await expect(panel.locator(".customer-transactions-head p")).toContainText("Ravi <b>Kumar</b>");
    const bill = panel.locator('[data-action="open-customer-transaction-detail"]');
    await expect(bill).toHaveCount(1);
    await expect(bill).toContainText(number);
    await shot(page, "customer-history");
    await bill.click();
    await expect(panel.locator(".customer-transaction-page h4")).toHaveText("Ravi <b>Kumar</b>");
    await expect(panel.locator(".customer-transaction-items tbody tr")).toHaveCount(1);
    await shot(page, "customer-history-detail");
    // In the smallest window the detail stays inside the sales screen, its close button in reach.
    await page.setViewportSize({ width: 1180, height: 760 });
    const area = (await page.locator(".customer-transactions-overlay").boundingBox())!;
    const box = (await panel.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(area.y);
    expect(box.y + box.height).toBeLessThanOrEqual(area.y + area.height);
    await expect(panel.locator('[data-action="close-customer-transactions"]')).toBeInViewport();
    await page.setViewportSize({ width: 1460, height: 920 });

    await panel.locator('[data-action="open-customer-transaction-tab"]').click();
    const tab = page.locator('[data-action="switch-workspace"][data-workspace="transaction-invoice"]');
    await expect(tab).toHaveText(number);
    await tab.click();
    await expect(page.locator(".desktop-invoice-detail--full")).toContainText(number);
    await expect(panel).toHaveCount(0);
    await shot(page, "transaction-tab");
    await page.locator('[data-action="close-transaction-invoice-workspace"]').click();
    await expect(tab).toHaveCount(0);
    await expect(page.locator(".pos-aside__notice, .pos-aside")).toContainText("Returned to the active bill.");
    await expect(partyCard.locator("strong")).toHaveText("Ravi <b>Kumar</b>");
    // The history is still where the cashier left it; Escape closes it and the focus goes back to Prev Txn.
    await expect(panel).toBeVisible();
    await page.keyboard.press("Escape");
    await expect(panel).toHaveCount(0);
    await expect(page.locator('[data-action="open-customer-transactions"]')).toBeFocused();

    const creates = (await tenant.control("GET", "/log?path=/desktop/customers&method=POST")) as { requests: unknown[] };
    expect(creates.requests).toHaveLength(1);
  });
});

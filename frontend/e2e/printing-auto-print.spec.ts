// The automatic print of a bill the server has just accepted happens behind
// the cashier's back: the keys typed into the next bill meanwhile stay there.
import { expect, test } from "@playwright/test";
import { withoutCashSessions } from "./support/billingScreen";
import { startTenant } from "./support/fakeTenant";
import { addProduct, confirmCash, pickParties, signInKeepingSession } from "./support/road";

test("the automatic print of a posted bill leaves the keyboard in the next bill", async ({ page }) => {
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await signInKeepingSession(page, tenant);
    await addProduct(page, "ors", "ORS Sachet Orange");
    await pickParties(page);

    // The print document waits until the cashier is on the next bill.
    let release = () => {};
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route("**/desktop/invoices/*/print", async (route) => {
      await released;
      await route.continue();
    });
    // Counts the print frame's print calls, patched in as its document loads.
    await page.evaluate(() => {
      const w = window as unknown as { printCalls: number };
      w.printCalls = 0;
      document.addEventListener(
        "load",
        (event) => {
          const frame = event.target as HTMLIFrameElement;
          if (frame.id !== "desktop-invoice-print-frame" || !frame.contentWindow) return;
          const print = frame.contentWindow.print.bind(frame.contentWindow);
          frame.contentWindow.print = () => {
            w.printCalls += 1;
            print();
          };
        },
        true,
      );
    });

    await confirmCash(page);
    await expect(page.locator('.pos-success-card[data-checkout-summary="posted"]')).toBeVisible({ timeout: 20_000 });
    await page.locator('[data-action="start-next-bill"]').click();
    await expect(page.locator("[data-row-search-input]")).toBeFocused();

    release();
    await page.waitForFunction(() => (window as unknown as { printCalls: number }).printCalls > 0);
    await page.keyboard.type("ors", { delay: 30 });
    await expect(page.locator("[data-picker-search-input]")).toHaveValue("ors");
    await expect(page.locator("[data-picker-search-input]")).toBeFocused();
  } finally {
    await tenant.close();
  }
});

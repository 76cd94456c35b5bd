import { expect, test } from "@playwright/test";

test("in a plain browser the point of sale starts at once, without the update card", async ({ page }) => {
  await page.goto("/");
  await expect(page.locator("#app")).not.toBeEmpty();
  await expect(page.locator(".desktop-update-preflight")).toHaveCount(0);
  expect(await page.evaluate(() => "talvexDesktop" in window)).toBe(false);
});

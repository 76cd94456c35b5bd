import { expect, test } from "@playwright/test";

test("the page starts in a plain browser without the desktop bridge", async ({ page }) => {
  await page.goto("/");
  await expect(page.locator("#app")).toHaveAttribute("data-desktop", "false");
});

import { expect, test, type Page } from "@playwright/test";
import { DEMO_EMAIL, DEMO_PASSWORD, startTenant, type RunningTenant } from "./support/fakeTenant";

let tenant: RunningTenant;

test.beforeAll(async () => {
  tenant = await startTenant();
});
test.afterAll(async () => {
  await tenant?.close();
});

async function fillSignIn(page: Page, password: string): Promise<void> {
  await page.goto("/");
  await expect(page.locator(".desktop-auth-title")).toHaveText("Tenant sign in");
  await page.locator("[data-auth-base-url]").fill(tenant.baseUrl);
  await page.locator("[data-auth-email]").fill(DEMO_EMAIL);
  await page.locator("[data-auth-password]").fill(password);
}

async function signInToReady(page: Page): Promise<void> {
  await fillSignIn(page, DEMO_PASSWORD);
  await page.locator("[data-auth-password]").press("Enter");
  await expect(page.locator(".desktop-auth-title")).toHaveText("Register approval required");
  await expect(page.locator(".desktop-register-details__code")).not.toHaveText("Creating...");
  await tenant.control("POST", "/register-claims/approve", {});
  // The 5-second poll picks the approval up without a click.
  await expect(page.locator(".desktop-browser-chrome")).toBeVisible({ timeout: 12_000 });
}

test("sign in, register approval, store choice and the point of sale", async ({ page }) => {
  await signInToReady(page);
  await expect(page.locator(".desktop-status")).toHaveText("Online");
  await expect(page.locator(".pos-toast")).toContainText("is approved and ready.");
  await page.locator('[data-action="open-desktop-store-picker"]').first().click();
  await expect(page.locator(".desktop-auth-title")).toHaveText("Select store");
  await expect(page.locator(".desktop-store-card.is-inactive")).toBeDisabled();
  await expect(page.locator(".desktop-store-card.is-inactive .desktop-store-card__meta")).toContainText(" - Inactive");
  await page.locator('[data-action="cancel-desktop-store-picker"]').click();
  await expect(page.locator(".desktop-browser-chrome")).toBeVisible();
});

test("sign-out returns to the sign-in screen with URL and e-mail kept", async ({ page }) => {
  await signInToReady(page);
  await page.locator('[data-action="toggle-profile-menu"]').click();
  await page.locator('[data-action="desktop-logout"]').click();
  await expect(page.locator(".desktop-auth-title")).toHaveText("Tenant sign in");
  await expect(page.locator("[data-auth-email]")).toHaveValue(DEMO_EMAIL);
  await expect(page.locator("[data-auth-base-url]")).toHaveValue(tenant.baseUrl);
  await expect(page.locator("[data-auth-password]")).toHaveValue("");
});

test("a wrong password shows the server's message and keeps the focus in the password field", async ({ page }) => {
  await fillSignIn(page, "wrong-password");
  await page.locator('[data-action="desktop-login"]').click();
  await expect(page.locator(".desktop-auth-error")).toBeVisible();
  const message = await page.locator(".desktop-auth-error").textContent();
  expect(message?.trim()).not.toBe("Desktop sign-in failed. Please try again.");
  await expect(page.locator("[data-auth-password]")).toBeFocused();
  await expect(page.locator("[data-auth-email]")).toHaveValue(DEMO_EMAIL);
});

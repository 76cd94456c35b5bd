// Steps of the road of a bill shared by the road specs: a sign-in whose
// session survives a reload, adding a product, choosing the parties.
import { expect, type Page } from "@playwright/test";
import { DEMO_EMAIL, DEMO_PASSWORD, startTenant, type RunningTenant } from "./fakeTenant";
import { amountOf, card, searchProduct, signIn, withoutCashSessions } from "./billingScreen";

const SESSION_KEY = "talvex.desktop.tenantSession.v1";

/**
 * Signs in to store 1 and leaves the session where a browser's start-up finds
 * it: the desktop program keeps it in its vault, a plain browser has none.
 */
export async function signInKeepingSession(page: Page, tenant: RunningTenant): Promise<void> {
  const login = page.waitForResponse((r) => new URL(r.url()).pathname === "/desktop/auth/login" && r.request().method() === "POST");
  await signIn(page, tenant, DEMO_EMAIL, DEMO_PASSWORD, 1);
  const answer = (await (await login).json()) as { auth?: { token?: string } };
  const token = answer.auth?.token;
  expect(token, "the sign-in answer carries a token").toBeTruthy();
  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [SESSION_KEY, JSON.stringify({ baseUrl: tenant.baseUrl, token })]);
}

/** Screenshots into the folder an environment variable names; none without it. */
export function shotsTo(folder: string | undefined): (page: Page, name: string) => Promise<void> {
  return async (page, name) => {
    if (folder) await page.screenshot({ path: `${folder}/${name}.png` });
  };
}

/**
 * A road at 1460x920 on a fresh fake tenant without cash sessions, signed in
 * with a session that survives a reload; the tenant is closed, pass or fail.
 */
export async function onSignedInRoad(page: Page, road: (tenant: RunningTenant) => Promise<void>): Promise<void> {
  await page.setViewportSize({ width: 1460, height: 920 });
  const tenant = await startTenant();
  try {
    await withoutCashSessions(tenant);
    await signInKeepingSession(page, tenant);
    await road(tenant);
  } finally {
    await tenant.close();
  }
}

export async function addProduct(page: Page, search: string, name: string): Promise<void> {
  // A render from a background refresh may swallow the first keys typed.
  await expect(async () => {
    await page.keyboard.press("Escape");
    await searchProduct(page, search);
  }).toPass({ timeout: 15_000 });
  await card(page, name).locator('[data-action="fifo-add"]').click();
  await expect(page.locator(".picker-panel")).toHaveCount(0);
  // The new line's quantity has the focus; Enter commits it as a cashier would.
  // (Clicking elsewhere instead commits it on focus-out, whose render swallows that click.)
  const qty = page.locator("[data-qty-input]:focus");
  if ((await qty.count()) > 0) await qty.press("Enter");
}

export async function pickParties(page: Page): Promise<void> {
  await page.locator('[data-action="use-default-customer"]').click();
  await expect(page.locator(".pos-aside-section--customer .pos-party-card")).toBeVisible();
  await page.locator('[data-action="copy-customer-to-patient"]').click();
  await expect(page.locator("[data-patient-input]")).not.toHaveValue("");
}


/** Opens the cash entry, collects the total and confirms; resolves once the confirm is sent. */
export async function confirmCash(page: Page): Promise<void> {
  await page.locator('[data-action="checkout-cash"]').click();
  await expect(page.locator(".payentry-panel")).toBeVisible();
  const total = amountOf(await page.locator("[data-bill-total]").textContent());
  expect(total).toBeGreaterThan(0);
  await page.locator("[data-cash-collected-input]").fill(String(total));
  const confirm = page.locator('[data-action="confirm-payment-entry"]');
  await expect(confirm).toBeEnabled();
  await confirm.click();
}

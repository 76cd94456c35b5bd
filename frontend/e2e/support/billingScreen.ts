// Getting the point of sale to its billing screen against the fake tenant,
// and small steps of the cashier's road used by the screen specs.
import { expect, type Page } from "@playwright/test";
import type { RunningTenant } from "./fakeTenant";

export const SIZES = [
  { name: "small", width: 1180, height: 760 },
  { name: "large", width: 1460, height: 920 },
] as const;

/** Turns the cash-session gate off so a bill can be paid without opening a drawer. */
export async function withoutCashSessions(tenant: RunningTenant, kind: "pharmacy" | "music" = "pharmacy"): Promise<void> {
  await tenant.control("POST", "/context", { tenant: kind, settings: { cash_sessions_enabled: false } });
}

export async function signIn(page: Page, tenant: RunningTenant, email: string, password = "demo-pass-123", storeId?: number): Promise<void> {
  await reachPointOfSale(page, tenant, email, password, storeId, ".pos-shell");
  // The catalog arrives with the master-data bootstrap.
  await expect(page.locator("[data-quick-product-search-input]")).toBeVisible();
}

/** Signs in where the store wants a cash session opened first: the road ends on the cash sessions. */
export async function signInToCashSessions(page: Page, tenant: RunningTenant, email: string, password = "demo-pass-123", storeId?: number): Promise<void> {
  await reachPointOfSale(page, tenant, email, password, storeId, ".cash-web-shell");
}

async function reachPointOfSale(page: Page, tenant: RunningTenant, email: string, password: string, storeId: number | undefined, landing: string): Promise<void> {
  await page.goto("/");
  const url = page.locator("[data-auth-base-url]");
  await expect(url).toBeVisible({ timeout: 20_000 });
  await url.fill(tenant.baseUrl);
  await page.locator("[data-auth-email]").fill(email);
  await page.locator("[data-auth-password]").fill(password);
  await page.locator("[data-auth-password]").press("Enter");
  const ready = page.locator(landing);
  const store = storeId === undefined ? page.locator('[data-action="desktop-select-store"]:not([disabled])').first() : page.locator(`[data-action="desktop-select-store"][data-store-id="${storeId}"]`);
  const approve = page.locator('[data-action="refresh-register-approval"]:not([disabled])');
  const deadline = Date.now() + 45_000;
  let approved = false;
  // Store choice and register approval come in the order the server asks for them.
  while (!(await ready.isVisible())) {
    if (Date.now() > deadline) throw new Error(`${landing} never appeared: ${(await page.locator("#app").innerText()).slice(0, 400)}`);
    if (await store.isVisible()) await store.click();
    else if (await approve.isVisible()) {
      if (!approved) await tenant.control("POST", "/register-claims/approve", {});
      approved = true;
      await approve.click();
    }
    await page.waitForTimeout(250);
  }
}

/** Types into the quick search and waits for the picker (the 220 ms debounce). */
export async function searchProduct(page: Page, text: string): Promise<void> {
  const quick = page.locator("[data-quick-product-search-input]");
  await quick.click();
  await quick.fill("");
  await quick.pressSequentially(text, { delay: 30 });
  await expect(page.locator(".picker-panel")).toBeVisible();
  await expect(page.locator("[data-picker-search-input]")).toHaveValue(text);
}

export function card(page: Page, name: string) {
  return page.locator(".picker-card").filter({ has: page.locator(".picker-card__name", { hasText: name }) });
}

/** Money text to a number: "₹1,234.50" -> 1234.5. */
export function amountOf(text: string | null): number {
  return Number((text ?? "").replace(/[^\d.-]/g, ""));
}

/** Nothing may reach past the window's edges, and the page itself does not scroll. */
export async function expectNoOverflow(page: Page): Promise<void> {
  const facts = await page.evaluate(() => {
    const w = window.innerWidth;
    const h = window.innerHeight;
    const doc = document.documentElement;
    const offenders: string[] = [];
    // The frame fits the window; the parts of the billing screen fit its width
    // and, when stacked, are reached by scrolling the screen itself.
    const check = (selector: string, vertical: boolean) => {
      for (const el of Array.from(document.querySelectorAll<HTMLElement>(selector))) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        const out = r.left < -0.5 || r.right > w + 0.5 || (vertical && (r.top < -0.5 || r.bottom > h + 0.5));
        if (out) offenders.push(`${el.className} ${Math.round(r.left)},${Math.round(r.top)},${Math.round(r.right)},${Math.round(r.bottom)}`);
      }
    };
    check(".desktop-browser-shell, .desktop-browser-window, .desktop-browser-chrome, .desktop-browser-body, .pos-shell, .picker-panel, .payentry-panel", true);
    check(".pos-main, .pos-aside, .pos-payments, .pos-header, .pos-footer, .pos-items-head, .pos-success-card", false);
    return { scrollW: doc.scrollWidth, scrollH: doc.scrollHeight, w, h, offenders, bodyScroll: document.scrollingElement?.scrollTop ?? 0 };
  });
  expect(facts.offenders).toEqual([]);
  expect(facts.scrollW).toBeLessThanOrEqual(facts.w);
  expect(facts.scrollH).toBeLessThanOrEqual(facts.h);
}

/** Scrolls the billing screen so the payment buttons are in view, and checks they are. */
export async function expectPaymentsReachable(page: Page): Promise<void> {
  await page.locator(".pos-payments").scrollIntoViewIfNeeded();
  const box = (await page.locator(".pos-payments").boundingBox())!;
  const view = page.viewportSize()!;
  expect(box.y).toBeGreaterThanOrEqual(0);
  expect(box.y + box.height).toBeLessThanOrEqual(view.height + 0.5);
}

import { expect, test, type Page } from "@playwright/test";
import { DEMO_EMAIL, DEMO_PASSWORD, startTenant, type RunningTenant } from "./support/fakeTenant";
import { withoutCashSessions } from "./support/billingScreen";

// One signed-in page for the whole file: the register approval takes a poll round.
test.describe.configure({ mode: "serial" });

let tenant: RunningTenant;
let page: Page;

test.beforeAll(async ({ browser }) => {
  tenant = await startTenant();
  // The keys are tried on the billing screen, not in front of an opening drawer.
  await withoutCashSessions(tenant);
  // Enough products that most of the picker's 50 cards lie out of view.
  await tenant.control("POST", "/data", {
    kind: "catalog", store_id: 1,
    upsert: Array.from({ length: 60 }, (_, i) => ({
      id: 7400 + i, sku: `TAB-${i}`, name: `Tabwalk ${i}`, generic_name: "", composition: "", rx_required: false, gst_rate: 12, rack_no: "T1",
      pack_qty: 1, is_loose: false, unit_label: "Box", stock_tracking_mode: "batch_expiry",
      batches: [{ id: 74000 + i, batch_no: `TW${i}`, expiry_date: new Date(Date.now() + 200 * 86_400_000).toISOString().slice(0, 10), received_at: "2025-01-01", available_qty: 5, mrp: 10, selling_price: 10, pack_qty: 1, gst_percent: 12, purchase_price: 5 }],
    })),
  });
  page = await browser.newPage();
  await page.goto("/");
  await page.locator("[data-auth-base-url]").fill(tenant.baseUrl);
  await page.locator("[data-auth-email]").fill(DEMO_EMAIL);
  await page.locator("[data-auth-password]").fill(DEMO_PASSWORD);
  await page.locator('[data-action="desktop-login"]').click();
  await expect(page.locator(".desktop-register-details__code")).not.toHaveText("Creating...");
  await tenant.control("POST", "/register-claims/approve", {});
  await expect(page.locator(".desktop-browser-chrome")).toBeVisible({ timeout: 12_000 });
});

test.afterAll(async () => {
  await page?.close();
  await tenant?.close();
});

test("F1 with the focus outside any field focuses the quick product search; ALT+N starts a new bill", async () => {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("F1");
  await expect(page.locator('[data-quick-product-search-input="true"]')).toBeFocused();
  await page.keyboard.press("Alt+N");
  // An empty bill is reused for the new one, with the focus on its row search.
  await expect(page.locator(".pos-notice")).toHaveText("Bill 1 is ready for a new bill.");
  await expect(page.locator('[data-focus-key="row-search"]')).toBeFocused();
});

test("Escape closes the print settings first, then the alert panel", async () => {
  await page.locator('[data-action="open-settings-placeholder"]').click();
  await expect(page.locator(".desktop-print-settings")).toBeVisible();
  await expect(page.locator("#print-settings-close")).toBeFocused();
  // The bell sits behind the dialog's backdrop, so it is clicked from script.
  await page.evaluate(() => (document.querySelector('[data-action="toggle-alert-panel"]') as HTMLElement).click());
  await expect(page.locator(".desktop-alert-panel")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.locator(".desktop-print-settings")).toHaveCount(0);
  await expect(page.locator(".desktop-alert-panel")).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(page.locator(".desktop-alert-panel")).toHaveCount(0);
  await expect(page.locator('[data-action="toggle-alert-panel"]')).toBeFocused();
});

test("Tab wraps inside the dialog in both directions", async () => {
  await page.locator('[data-action="open-settings-placeholder"]').click();
  const dialog = page.locator(".desktop-print-settings");
  await expect(dialog).toBeVisible();
  await page.locator('[data-action="save-print-settings"]').focus();
  // Save is the dialog's last control and its close button the first.
  await page.keyboard.press("Tab");
  await expect(page.locator("#print-settings-close")).toBeFocused();
  await page.keyboard.press("Shift+Tab");
  await expect(page.locator('[data-action="save-print-settings"]')).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);
});

test("Tab wraps inside the product picker past the cards scrolled out of view", async () => {
  await page.locator('[data-action="open-product-picker"]').first().click();
  await page.locator("[data-picker-search-input]").fill("tabwalk");
  const cards = page.locator(".picker-card");
  await expect(cards).toHaveCount(50);
  await expect(cards.nth(49)).not.toBeInViewport();
  const close = page.locator('[data-action="close-product-picker"]');
  await close.focus();
  // The close button is the picker's first control; its last lies in the 50th card.
  await page.keyboard.press("Shift+Tab");
  expect(await cards.nth(49).evaluate((card) => card.contains(document.activeElement))).toBe(true);
  await page.keyboard.press("Tab");
  await expect(close).toBeFocused();
  await page.keyboard.press("Escape");
  await expect(cards).toHaveCount(0);
});

// A picker key writes the first block of cards at once and the blocks below
// the fold right after the frame; anything that reaches for them first gets
// them written before it acts.
test("cards below the fold catch up after a picker key, and at once when reached", async () => {
  await page.locator('[data-action="open-product-picker"]').first().click();
  const field = page.locator("[data-picker-search-input]");
  const cards = page.locator(".picker-card");
  const names = () => page.locator(".picker-card__name").allTextContents();
  const narrowed = ["Tabwalk 1", ...Array.from({ length: 10 }, (_, i) => `Tabwalk ${10 + i}`)];
  await field.fill("tabwalk");
  await expect(cards).toHaveCount(50);
  // Typed as the cashier types: the blocks below follow without anything else happening.
  await field.press("End");
  await field.press("Space");
  await field.press("1");
  await expect.poll(names).toEqual(narrowed);

  // Each way of reaching the second block writes it first. The key's own task
  // still shows that block as it stood, which proves it was left for later.
  const reaches = ["focus", "Tab", "pointerdown", "wheel", "click"];
  for (const reach of reaches) {
    await field.fill("tabwalk");
    await expect(cards).toHaveCount(50);
    // Focusing a card scrolled the results; the next key starts from their top.
    await page.locator(".picker-results").evaluate((results) => (results.scrollTop = 0));
    const seen = await page.evaluate((how) => {
      const input = document.querySelector<HTMLInputElement>("[data-picker-search-input]")!;
      const secondBlock = () => Array.from(document.querySelectorAll(".picker-block")[1].querySelectorAll(".picker-card__name"), (n) => n.textContent);
      input.value = "tabwalk 1";
      input.dispatchEvent(new Event("input", { bubbles: true }));
      const before = secondBlock().length;
      const block = document.querySelectorAll(".picker-block")[1] as HTMLElement;
      const button = block.querySelector<HTMLElement>("button") ?? block;
      if (how === "focus") button.focus();
      else if (how === "Tab") input.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
      else if (how === "pointerdown") button.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      else if (how === "wheel") block.dispatchEvent(new WheelEvent("wheel", { bubbles: true, deltaY: 100 }));
      else block.dispatchEvent(new MouseEvent("click", { bubbles: true }));
      return { before, after: secondBlock() };
    }, reach);
    expect({ reach, ...seen }).toEqual({ reach, before: 6, after: ["Tabwalk 15", "Tabwalk 16", "Tabwalk 17", "Tabwalk 18", "Tabwalk 19"] });
  }

  // A list of one block empties the blocks below it in the same task.
  await field.fill("tabwalk");
  await expect(cards).toHaveCount(50);
  const shrunk = await page.evaluate(() => {
    const input = document.querySelector<HTMLInputElement>("[data-picker-search-input]")!;
    input.value = "tabwalk 59";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return Array.from(document.querySelectorAll(".picker-card__name"), (n) => n.textContent);
  });
  expect(shrunk).toEqual(["Tabwalk 59"]);

  // A tall window shows more than the first block: the blocks in view are
  // written in the key's own task, the ones below the fold still after it.
  const size = page.viewportSize();
  await page.setViewportSize({ width: 1280, height: 2400 });
  await field.fill("tabwalk");
  await expect(cards).toHaveCount(50);
  await page.locator(".picker-results").evaluate((results) => (results.scrollTop = 0));
  const blocks = () =>
    page.evaluate(() => Array.from(document.querySelectorAll(".picker-block"), (block) => Array.from(block.querySelectorAll(".picker-card__name"), (n) => n.textContent)));
  const tall = await page.evaluate(() => {
    const input = document.querySelector<HTMLInputElement>("[data-picker-search-input]")!;
    // The demo products named with "ta" come first: every block's cards change.
    input.value = "ta";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    const bottom = document.querySelector(".picker-results")!.getBoundingClientRect().bottom;
    return Array.from(document.querySelectorAll(".picker-block"), (block) => ({
      inView: block.getBoundingClientRect().top < bottom,
      names: Array.from(block.querySelectorAll(".picker-card__name"), (n) => n.textContent),
    }));
  });
  await expect.poll(async () => (await blocks()).at(-1)).not.toEqual(["Tabwalk 48", "Tabwalk 49"]);
  const settled = await blocks();
  const inView = tall.filter((block) => block.inView).length;
  expect(inView).toBeGreaterThan(1);
  expect(tall.slice(0, inView).map((block) => block.names)).toEqual(settled.slice(0, inView));
  expect(tall.at(-1)).toEqual({ inView: false, names: ["Tabwalk 48", "Tabwalk 49"] });
  if (size) await page.setViewportSize(size);

  // Scrolled down to the last cards, a key writes every block at once.
  await field.fill("tabwalk");
  await expect(cards).toHaveCount(50);
  await cards.nth(45).scrollIntoViewIfNeeded();
  const scrolled = await page.evaluate(() => {
    const input = document.querySelector<HTMLInputElement>("[data-picker-search-input]")!;
    input.value = "tabwalk 4";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return Array.from(document.querySelectorAll(".picker-card__name"), (n) => n.textContent);
  });
  expect(scrolled).toEqual(["Tabwalk 4", ...Array.from({ length: 10 }, (_, i) => `Tabwalk ${40 + i}`)]);
  await page.keyboard.press("Escape");
  await expect(cards).toHaveCount(0);
});

test("typing in the middle of the customer field keeps the caret across the renders it causes", async () => {
  const field = page.locator('[data-customer-input="true"]');
  await field.click();
  await field.fill("Anand");
  await field.evaluate((el: HTMLInputElement) => el.setSelectionRange(2, 2));
  await page.keyboard.type("xy");
  await expect(page.locator('[data-customer-input="true"]')).toHaveValue("Anxyand");
  const caret = await page.locator('[data-customer-input="true"]').evaluate((el: HTMLInputElement) => el.selectionStart);
  expect(caret).toBe(4);
  await expect(page.locator('[data-customer-input="true"]')).toBeFocused();
});

test("the customer shortcut (F7 at this tenant) opens the customer search with the focus in the field, from no field and from a field", async () => {
  const field = page.locator('[data-customer-input="true"]');
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press("F7");
  await expect(field).toBeFocused();
  await page.locator('[data-action="use-default-customer"]').click();
  const card = page.locator(".pos-aside-section--customer .pos-party-card");
  await expect(card).toBeVisible();
  await expect(field).toHaveCount(0);
  await page.locator("[data-quick-product-search-input]").focus();
  await page.keyboard.press("F7");
  await expect(page.locator('[data-customer-input="true"]')).toBeFocused();
  // The chosen customer stays until another one is typed or chosen.
  await expect(card).toBeVisible();
});

test("the pencils open the customer and doctor searches with the focus in the field", async () => {
  await page.locator('[data-action="use-default-customer"]').click();
  await expect(page.locator('[data-customer-input="true"]')).toHaveCount(0);
  await page.locator('[data-action="edit-customer-search"]').click();
  await expect(page.locator('[data-customer-input="true"]')).toBeFocused();
  await page.locator('[data-action="use-default-doctor"]').click();
  await expect(page.locator(".pos-aside-section--patient .pos-party-card")).toBeVisible();
  await expect(page.locator('[data-doctor-input="true"]')).toHaveCount(0);
  await page.locator('[data-action="edit-doctor-search"]').click();
  await expect(page.locator('[data-doctor-input="true"]')).toBeFocused();
  await expect(page.locator('[data-doctor-input="true"]')).toHaveValue("");
});

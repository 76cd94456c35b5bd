// The billing screen at every window size a counter has, with a 30-line bill
// of long product names. Screenshots go to test-artifacts/ for a person to look at.
import { expect, test, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { startTenant, type RunningTenant } from "./support/fakeTenant";
import { card, signIn, withoutCashSessions } from "./support/billingScreen";
import { pickParties } from "./support/road";

test.describe.configure({ mode: "serial" });

const SIZES = [
  { width: 1180, height: 760 },
  { width: 1366, height: 768 },
  { width: 1460, height: 920 },
  { width: 1920, height: 1080 },
];
const artifacts = fileURLToPath(new URL("../../test-artifacts/", import.meta.url));
const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

function longProduct(n: number) {
  const tag = `LNG${String(n).padStart(2, "0")}`;
  return {
    id: 7000 + n, sku: tag, name: `${tag} Amoxicillin and Potassium Clavulanate Extended Release Tablets 1000 mg / 62.5 mg Family Pack`,
    generic_name: "Amoxicillin", composition: "Amoxicillin 1000mg", rx_required: false, gst_rate: 12, rack_no: "R12", pack_qty: 10,
    is_loose: false, unit_label: "Strip", stock_tracking_mode: "batch_expiry",
    batches: [{ id: 78000 + n, batch_no: `B${tag}X`, expiry_date: day(300), received_at: new Date().toISOString(), available_qty: 99990, mrp: 1250, selling_price: 1180.5, pack_qty: 10, gst_percent: 12, purchase_price: 800 }],
  };
}

let tenant: RunningTenant;
let page: Page;

test.beforeAll(async ({ browser }) => {
  test.setTimeout(180_000);
  tenant = await startTenant();
  await withoutCashSessions(tenant);
  await tenant.control("POST", "/data", { kind: "catalog", store_id: 1, upsert: Array.from({ length: 30 }, (_, i) => longProduct(i + 1)) });
  page = await browser.newPage({ viewport: { width: 1460, height: 920 } });
  await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
  const quick = page.locator("[data-quick-product-search-input]");
  for (let n = 1; n <= 30; n += 1) {
    const tag = `LNG${String(n).padStart(2, "0")}`;
    await expect(async () => {
      await page.keyboard.press("Escape");
      await quick.fill(tag);
      await quick.press("Enter");
      await expect(card(page, tag)).toBeVisible({ timeout: 2000 });
    }).toPass({ timeout: 15_000 });
    await card(page, tag).locator('[data-action="fifo-add"]').click();
    await expect(page.locator(".picker-panel")).toHaveCount(0);
    const qty = page.locator("[data-qty-input]:focus");
    if ((await qty.count()) > 0) await qty.press("Enter");
  }
  await expect(page.locator("tr.pos-line:not(.pos-line--search)")).toHaveCount(30);
  // A four-digit quantity on the first line and on the last.
  for (const qty of [page.locator("[data-qty-input]").first(), page.locator("[data-qty-input]").last()]) {
    await qty.fill("9999");
    await qty.press("Enter");
  }
  await pickParties(page);
});

test.afterAll(async () => {
  await page?.close();
  await tenant?.close();
});

interface Box { left: number; top: number; right: number; bottom: number }

/** What a cashier can see of the bill and the aside, measured in the page. */
async function measure(p: Page) {
  return p.evaluate(() => {
    const box = (el: Element | null): Box | null => {
      if (!el) return null;
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const scroll = document.querySelector<HTMLElement>(".pos-table-scroll")!;
    const rows = [...document.querySelectorAll("tr.pos-line:not(.pos-line--search)")];
    const canvas = document.createElement("canvas").getContext("2d")!;
    const cells = (row: Element) => {
      const qty = row.querySelector<HTMLInputElement>("[data-qty-input]")!;
      const style = getComputedStyle(qty);
      canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      const room = qty.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      return {
        qty: box(qty), amount: box(row.querySelector(".pos-cell-amount")), remove: box(row.querySelector(".pos-remove-button")),
        // Room for the value and the spin buttons that appear while the field is hovered.
        qtyReadable: room >= canvas.measureText(qty.value).width + 15, qtyValue: qty.value,
      };
    };
    // Is the element itself what a click at its centre reaches?
    const onTop = (el: Element | null) => {
      const b = box(el);
      if (!el || !b) return false;
      const hit = document.elementFromPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2);
      return hit !== null && (hit === el || el.contains(hit));
    };
    // The table keeps its scroll position across renders: start from its top.
    scroll.scrollTop = 0;
    const first = cells(rows[0]!);
    rows[rows.length - 1]!.scrollIntoView({ block: "end" });
    const last = cells(rows[rows.length - 1]!);
    return {
      viewport: { width: innerWidth, height: innerHeight },
      sideways: scroll.scrollWidth - scroll.clientWidth,
      first, last,
      totalOnTop: onTop(document.querySelector("[data-bill-total]")),
      payOnTop: [...document.querySelectorAll(".pos-pay-button")].map(onTop),
    };
  });
}

const inside = (b: Box | null, w: number, h: number) => b !== null && b.left >= 0 && b.top >= 0 && b.right <= w + 0.5 && b.bottom <= h + 0.5;

for (const size of SIZES) {
  test(`at ${size.width}x${size.height} every column, the total and the payment buttons are in view`, async () => {
    await page.setViewportSize(size);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: `${artifacts}billing-${size.width}x${size.height}.png` });

    const m = await measure(page);
    expect(m.sideways, "the bill table does not scroll sideways").toBeLessThanOrEqual(0);
    for (const row of [m.first, m.last]) {
      expect(row.qtyValue).toBe("9999");
      expect(row.qtyReadable, "four digits fit the quantity field").toBe(true);
      for (const b of [row.qty, row.amount, row.remove]) expect(inside(b, size.width, size.height), JSON.stringify(b)).toBe(true);
    }
    expect(m.totalOnTop, "the bill's total shows without scrolling").toBe(true);
    expect(m.payOnTop, "every payment button shows without scrolling").toEqual([true, true, true, true]);

    // The aside scrolls its own sections to the last summary row; the buttons stay put.
    const aside = page.locator("[data-pos-aside-scroll]");
    await aside.evaluate((el) => el.scrollTo({ top: el.scrollHeight, behavior: "instant" as ScrollBehavior }));
    const roundOff = page.locator(".pos-summary .pos-summary-row").last();
    await expect(roundOff).toContainText("Round Off");
    await expect(roundOff).toBeInViewport();
    expect((await measure(page)).payOnTop).toEqual([true, true, true, true]);

    // A toast never lies over the title bar's buttons.
    await page.locator('[data-action="desktop-minimize-window"]').click();
    await expect(page.locator(".pos-toast")).toContainText("Minimize works in the packaged desktop app.");
    const covered = await page.evaluate(() =>
      [...document.querySelectorAll(".desktop-browser-chrome button")].filter((button) => {
        const r = button.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !hit || !button.contains(hit);
      }).map((button) => button.getAttribute("data-action")),
    );
    expect(covered).toEqual([]);
    const toast = (await page.locator(".pos-toast").boundingBox())!;
    const chrome = (await page.locator(".desktop-browser-chrome").boundingBox())!;
    expect(toast.y).toBeGreaterThanOrEqual(chrome.y + chrome.height);
    expect(toast.x + toast.width).toBeLessThanOrEqual(size.width);

    // The payment entry with six rows: its rows scroll, Cancel and Record stay in view.
    await page.locator('[data-action="checkout-cash"]').click();
    const panel = page.locator(".payentry-panel");
    await expect(panel).toBeVisible();
    for (let i = 0; i < 5; i += 1) await page.locator('[data-action="add-payment-entry"]').click();
    await expect(page.locator(".payentry-row")).toHaveCount(6);
    await page.screenshot({ path: `${artifacts}payment-entry-${size.width}x${size.height}.png` });
    for (const action of ["close-payment-entry", "confirm-payment-entry"]) {
      await expect(page.locator(`.payentry-actions [data-action="${action}"]`)).toBeInViewport({ ratio: 1 });
    }
    expect(inside(await panel.evaluate((el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; }), size.width, size.height)).toBe(true);
    await page.locator(".payentry-row").last().locator("[data-payment-entry-reference]").scrollIntoViewIfNeeded();
    await expect(page.locator(".payentry-row").last()).toBeInViewport();
    await page.keyboard.press("Escape");
    await expect(panel).toHaveCount(0);
  });
}

test("lines far out of view are still one table, reached by Tab with their values, and the bill keeps its scroll across renders", async () => {
  await page.setViewportSize({ width: 1460, height: 920 });
  const bill = page.getByRole("table", { name: "Bill items" });
  await expect(bill.getByRole("columnheader")).toHaveCount(11);
  await expect(bill.getByRole("row")).toHaveCount(32);
  const scroll = page.locator(".pos-table-scroll");
  await scroll.evaluate((el) => { el.scrollTop = el.scrollHeight; });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  // From line 11, Shift+Tab goes back to line 10's remove button, in the first block, far above.
  await page.locator("[data-qty-input]").nth(10).evaluate((el) => (el as HTMLElement).focus({ preventScroll: true }));
  await page.keyboard.press("Shift+Tab");
  const line10 = page.locator("tr.pos-line").nth(9);
  await expect(line10.locator(".pos-remove-button")).toBeFocused();
  await expect(line10).toBeInViewport();
  await expect(line10.locator(".pos-cell-sno")).toHaveText("10");
  await expect(line10.locator(".pos-line-name")).toContainText("LNG10");
  await expect(line10.locator("[data-qty-input]")).toHaveValue("1");
  await expect(line10.locator(".pos-cell-amount")).toHaveText(/\d/);
  await page.keyboard.press("Tab");
  await expect(page.locator("[data-qty-input]").nth(10)).toBeFocused();

  // A render of the whole screen (the module menu opens and closes) leaves the bill where it was.
  const at = await scroll.evaluate((el) => { el.scrollTop = Math.round(el.scrollHeight / 3); return el.scrollTop; });
  const top = () => page.evaluate(() => {
    const s = document.querySelector(".pos-table-scroll")!.getBoundingClientRect();
    const row = [...document.querySelectorAll("tr.pos-line")].find((r) => r.getBoundingClientRect().bottom > s.top + 40);
    return row?.querySelector(".pos-cell-sno")?.textContent;
  });
  const firstShown = await top();
  for (let i = 0; i < 2; i += 1) await page.locator('[data-action="toggle-module-menu"]').click();
  await expect.poll(() => scroll.evaluate((el) => el.scrollTop)).toBe(at);
  expect(await top()).toBe(firstShown);
});

test("Enter on the payment entry's focused Cancel cancels; the bill stays open", async () => {
  await page.setViewportSize({ width: 1460, height: 920 });
  await page.locator('[data-action="checkout-cash"]').click();
  const cancel = page.locator('.payentry-actions [data-action="close-payment-entry"]');
  await cancel.focus();
  await page.keyboard.press("Enter");
  await expect(page.locator(".payentry-panel")).toHaveCount(0);
  await expect(page.locator(".pos-success-card")).toHaveCount(0);
  await expect(page.locator("tr.pos-line:not(.pos-line--search)")).toHaveCount(30);
});

// The cashier's road on the billing screen, in Debian's chromium against the
// fake tenant server, at the smallest and the default window size.
import { expect, test, type Page } from "@playwright/test";
import { startTenant, type RunningTenant } from "./support/fakeTenant";
import { amountOf, card, expectNoOverflow, expectPaymentsReachable, searchProduct, signIn, SIZES, withoutCashSessions } from "./support/billingScreen";

const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

// Two batches at one price, so FIFO splits across them: 3 packs (30 units) expire first.
const fifoProduct = {
  id: 1901, sku: "FIFO-TAB", name: "Fifocet 500mg", generic_name: "Fifocetamol", composition: "Fifocetamol 500mg",
  rx_required: false, gst_rate: 12, rack_no: "Z9", pack_qty: 10, is_loose: false, unit_label: "Strip", stock_tracking_mode: "batch_expiry",
  batches: [
    { id: 59001, batch_no: "FF-LATE", expiry_date: day(400), received_at: new Date().toISOString(), available_qty: 200, mrp: 60, selling_price: 50, pack_qty: 10, gst_percent: 12, purchase_price: 30 },
    { id: 59002, batch_no: "FF-SOON", expiry_date: day(40), received_at: new Date().toISOString(), available_qty: 30, mrp: 60, selling_price: 50, pack_qty: 10, gst_percent: 12, purchase_price: 30 },
  ],
};

async function pharmacyTenant(): Promise<RunningTenant> {
  const tenant = await startTenant();
  await withoutCashSessions(tenant);
  await tenant.control("POST", "/data", { kind: "catalog", store_id: 1, upsert: [fifoProduct] });
  return tenant;
}

async function addFifo(page: Page, search: string, name: string): Promise<void> {
  await searchProduct(page, search);
  await card(page, name).locator('[data-action="fifo-add"]').click();
  await expect(page.locator(".picker-panel")).toHaveCount(0);
  // The new line's quantity has the focus; Enter confirms it, as a cashier does.
  await expect(page.locator("[data-qty-input]:focus")).toHaveCount(1);
  await page.keyboard.press("Enter");
}

async function pickParties(page: Page): Promise<void> {
  await page.locator('[data-action="use-default-customer"]').click();
  await expect(page.locator(".pos-aside-section--customer .pos-party-card")).toBeVisible();
  await page.locator('[data-action="copy-customer-to-patient"]').click();
  await expect(page.locator("[data-patient-input]")).not.toHaveValue("");
  await page.locator('[data-action="use-default-doctor"]').click();
  await expect(page.locator(".pos-aside-section--patient .pos-party-card")).toBeVisible();
}

async function payAllCash(page: Page): Promise<void> {
  await page.locator("[data-quick-product-search-input]").focus();
  await page.keyboard.press("F2");
  const panel = page.locator(".payentry-panel");
  await expect(panel).toBeVisible();
  const total = amountOf(await page.locator("[data-bill-total]").textContent());
  const collected = page.locator("[data-cash-collected-input]");
  await collected.fill(String(total));
  await expect(page.locator('[data-action="confirm-payment-entry"]')).toBeEnabled();
  await collected.press("Enter");
  await expect(page.locator(".pos-success-card")).toBeVisible({ timeout: 20_000 });
}

for (const size of SIZES) {
  test.describe(`at ${size.width}x${size.height}`, () => {
    test.use({ viewport: { width: size.width, height: size.height } });

    test("a pharmacy bill with FIFO across two batches and an RX line, end to end", async ({ page }) => {
      const tenant = await pharmacyTenant();
      try {
        await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
        await expectNoOverflow(page);

        await addFifo(page, "fifo", "Fifocet 500mg");
        const qty = page.locator("[data-qty-input]").first();
        await qty.fill("5");
        await qty.press("Enter");
        const lines = page.locator("tr.pos-line:not(.pos-line--search)");
        await expect(lines).toHaveCount(2);
        await expect(lines.nth(0).locator(".pos-cell-batch")).toHaveText("FF-SOON");
        await expect(lines.nth(0).locator(".pos-line-badge--kind")).toHaveText("FIFO");
        await expect(lines.nth(1).locator(".pos-cell-batch")).toHaveText("FF-LATE");
        await expect(lines.nth(1).locator(".pos-line-badge--kind")).toHaveText("FIFO Split");
        await expect(lines.nth(1).locator("[data-qty-input]")).toBeDisabled();
        await expect(lines.nth(0).locator("[data-qty-input]")).toHaveValue("3");
        await expect(lines.nth(1).locator("[data-qty-input]")).toHaveValue("2");

        await addFifo(page, "amox", "Amoxicillin 500mg");
        await expect(lines).toHaveCount(3);
        await expect(page.locator(".pos-aside-section--patient .required")).toHaveCount(2);
        await pickParties(page);

        // An item discount of 10 % on the FIFO head.
        const disc = lines.nth(0).locator("[data-item-discount-value]");
        await disc.fill("10");
        await disc.press("Tab");
        await expect.poll(async () => amountOf(await lines.nth(0).locator(".pos-cell-amount").textContent())).toBe(135);

        await payAllCash(page);
        await expect(page.locator(".pos-success-card")).toContainText("Paid Successfully");
        await expect(page.locator(".pos-footer")).toContainText("Bill posted");
        await expect(page.locator("[data-row-search-input]")).toHaveCount(0);
        await expectNoOverflow(page);

        await page.locator('[data-action="start-next-bill"]').click();
        await expect(page.locator("tr.pos-line:not(.pos-line--search)")).toHaveCount(0);
        await expect(page.locator("[data-row-search-input]")).toBeVisible();
      } finally {
        await tenant.close();
      }
    });

    test("layout: nothing overflows and the aside sits where it should", async ({ page }) => {
      const tenant = await pharmacyTenant();
      try {
        await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
        await addFifo(page, "fifo", "Fifocet 500mg");
        await expectNoOverflow(page);
        const main = (await page.locator(".pos-main").boundingBox())!;
        const aside = (await page.locator(".pos-aside").boundingBox())!;
        if (size.width <= 1200) {
          expect(aside.y).toBeGreaterThanOrEqual(main.y + main.height - 1);
          expect(aside.width).toBeGreaterThan(main.width - 2);
        } else {
          expect(aside.x).toBeGreaterThanOrEqual(main.x + main.width - 1);
          expect(Math.round(aside.width)).toBe(332);
        }
        await expectPaymentsReachable(page);
        await expectNoOverflow(page);
        const toast = page.locator(".pos-toast");
        if (await toast.count()) {
          // Below the title bar, near the right edge of the window's body.
          const t = (await toast.boundingBox())!;
          const chrome = (await page.locator(".desktop-browser-chrome").boundingBox())!;
          const body = (await page.locator(".desktop-browser-body").boundingBox())!;
          expect(t.y).toBeGreaterThanOrEqual(chrome.y + chrome.height);
          expect(Math.round(body.x + body.width - (t.x + t.width))).toBe(18);
          expect(t.width).toBeLessThanOrEqual(420);
        }
        await searchProduct(page, "para");
        const panel = (await page.locator(".picker-panel").boundingBox())!;
        expect(panel.y).toBeGreaterThanOrEqual(51);
        expect(panel.y + panel.height).toBeLessThanOrEqual(size.height);
        expect(panel.width).toBeLessThanOrEqual(960);
      } finally {
        await tenant.close();
      }
    });
  });
}

test.describe("at 1460x920", () => {
  test.use({ viewport: { width: 1460, height: 920 } });

  test("a serial-goods bill with scanned serials", async ({ page }) => {
    const tenant = await startTenant();
    try {
      await signIn(page, tenant, "demo@music.test");
      const quick = page.locator("[data-quick-product-search-input]");
      const guitar = card(page, "Electric Guitar ST Sunburst");
      const rows = guitar.locator(".picker-table tbody tr");
      // On a loaded machine the catalog can arrive after the screen: search again until it is in.
      await expect(async () => {
        await page.keyboard.press("Escape");
        await quick.fill("fw st 0002");
        await quick.press("Enter");
        await expect(rows).toHaveCount(1, { timeout: 2_000 });
      }).toPass({ timeout: 20_000 });
      await expect(rows.first()).toContainText("FW-ST-0002");
      await rows.first().locator('[data-action="use-serial"]').click();
      await expect(page.locator(".picker-panel")).toHaveCount(0);
      // A second scanned unit of the same row joins the same line.
      // The scanner's text in another case and spacing.
      await quick.fill("fwst 0003");
      await quick.press("Enter");
      await card(page, "Electric Guitar ST Sunburst").locator('[data-action="use-serial"]').first().click();
      const line = page.locator("tr.pos-line:not(.pos-line--search)");
      await expect(line).toHaveCount(1);
      await expect(line.locator(".pos-line-badge--serial")).toContainText("Serials: FW-ST-0002, FW-ST-0003");
      await expect(line.locator("[data-qty-input]")).toBeDisabled();
      await expect(page.locator(".pos-items-table th", { hasText: "Batch" })).toHaveCount(0);
      await page.locator('[data-action="use-default-customer"]').click();
      await payAllCash(page);
      await expect(page.locator(".pos-success-card")).toContainText("Qty: 2");
    } finally {
      await tenant.close();
    }
  });

  test("a split payment with change", async ({ page }) => {
    const tenant = await pharmacyTenant();
    try {
      await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
      await addFifo(page, "fifo", "Fifocet 500mg");
      const qty = page.locator("[data-qty-input]").first();
      await qty.fill("4");
      await qty.press("Enter");
      await pickParties(page);
      const total = amountOf(await page.locator("[data-bill-total]").textContent());
      expect(total).toBe(200);
      await page.locator('[data-action="checkout-cash"]').click();
      await expect(page.locator(".payentry-panel")).toBeVisible();
      const cashAmount = page.locator("[data-payment-entry-amount]").first();
      await cashAmount.fill("120");
      await cashAmount.press("Tab");
      await page.locator('[data-action="add-payment-entry"]').click();
      const rows = page.locator(".payentry-row");
      await expect(rows).toHaveCount(2);
      await rows.nth(1).locator("[data-payment-entry-mode]").selectOption("Card");
      await rows.nth(1).locator("[data-payment-entry-amount]").fill("80");
      await rows.nth(1).locator("[data-payment-entry-amount]").press("Tab");
      await rows.nth(1).locator("[data-payment-entry-reference]").fill("AUTH-77");
      const collected = page.locator("[data-cash-collected-input]");
      await collected.fill("150");
      await collected.press("Tab");
      const change = page.locator(".payentry-cash .payentry-metric strong");
      await expect.poll(async () => amountOf(await change.textContent())).toBe(30);
      await expect(page.locator(".payentry-metric").filter({ hasText: "Remaining to Allocate" }).locator("strong")).toHaveClass(/payentry-amount--ok/);
      await page.locator('[data-action="confirm-payment-entry"]').click();
      const summary = page.locator(".pos-success-card");
      await expect(summary).toBeVisible({ timeout: 20_000 });
      const entries = summary.locator(".summary-row--entry");
      await expect(entries).toHaveCount(2);
      await expect(entries.nth(1).locator(".summary-row__label")).toHaveText("Card (AUTH-77)");
      await expect(summary.locator(".summary-row").filter({ hasText: "Remaining to be given" })).toContainText("30.00");
    } finally {
      await tenant.close();
    }
  });

  test("an offline bill is saved locally and waits for sync", async ({ page, context }) => {
    const tenant = await pharmacyTenant();
    try {
      await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
      // The whole catalog is in before the connection goes: on a loaded machine it can come late.
      await searchProduct(page, "fifo");
      await expect(card(page, "Fifocet 500mg")).toBeVisible({ timeout: 20_000 });
      await page.keyboard.press("Escape");
      await context.setOffline(true);
      await tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
      await addFifo(page, "fifo", "Fifocet 500mg");
      await pickParties(page);
      await payAllCash(page);
      const summary = page.locator(".pos-success-card");
      await expect(summary).toContainText(/Waiting for server sync|Sync needs attention/);
      await expect(summary.locator('[data-action="print-local-receipt"]')).toBeVisible();
      await page.locator('[data-action="start-next-bill"]').click();
      await expect(page.locator("[data-row-search-input]")).toBeVisible();
    } finally {
      await context.setOffline(false);
      await tenant.close();
    }
  });

  test("a hostile catalog stays inert in picker, cart, payment entry and summary", async ({ page }) => {
    const evil = `<img src=x onerror=alert(1)>`;
    const quoted = `Evil "quoted' <b>bold</b>`;
    const tenant = await pharmacyTenant();
    const dialogs: string[] = [];
    page.on("dialog", (d) => {
      dialogs.push(d.message());
      void d.dismiss();
    });
    try {
      await tenant.control("POST", "/data", {
        kind: "catalog", store_id: 1,
        upsert: [{ ...fifoProduct, id: 1902, sku: `"><svg onload=alert(2)>`, name: `${evil} Hostile`, generic_name: quoted, composition: evil, rack_no: `'"><script>alert(3)</script>`,
          batches: fifoProduct.batches.map((b, i) => ({ ...b, id: 59100 + i, batch_no: `${evil}${i}` })) }],
      });
      await signIn(page, tenant, "demo@pharmacy.test", "demo-pass-123", 1);
      await searchProduct(page, "hostile");
      const hostile = page.locator(".picker-card").first();
      await expect(hostile.locator(".picker-card__name")).toHaveText(`${evil} Hostile`);
      await hostile.locator('[data-action="toggle-batches"], [data-action="fifo-add"]').first().click();
      await expect(page.locator("tr.pos-line:not(.pos-line--search)")).toHaveCount(1);
      await page.keyboard.press("Enter");
      await expect(page.locator(".pos-line-name")).toHaveText(`${evil} Hostile`);
      await page.locator('[data-action="use-default-customer"]').click();
      await page.locator("[data-patient-input]").fill(quoted);
      await page.locator("[data-quick-product-search-input]").focus();
      await page.keyboard.press("F2");
      await expect(page.locator(".payentry-panel")).toBeVisible();
      await page.locator("[data-payment-notes]").fill(`</textarea>${evil}`);
      await page.locator("[data-payment-entry-reference]").first().fill(evil);
      const total = amountOf(await page.locator("[data-bill-total]").textContent());
      await page.locator("[data-cash-collected-input]").fill(String(total));
      await page.locator('[data-action="confirm-payment-entry"]').click();
      await expect(page.locator(".pos-success-card")).toBeVisible({ timeout: 20_000 });
      await expect(page.locator(".pos-success-card")).toContainText(`Patient: ${quoted}`);
      expect(await page.locator("#app img, #app script, #app svg[onload], #app b").count()).toBe(0);
      const handlers = await page.evaluate(() =>
        Array.from(document.querySelectorAll("#app *")).flatMap((el) => Array.from(el.attributes).map((a) => a.name)).filter((n) => n.startsWith("on")),
      );
      expect(handlers).toEqual([]);
      expect(dialogs).toEqual([]);
    } finally {
      await tenant.close();
    }
  });
});

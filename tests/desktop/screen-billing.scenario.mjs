// The pharmacy bill end to end in the real program: sign in to the fake tenant,
// FIFO over two batches and an RX line, parties, cash payment by keyboard,
// the checkout summary, the next bill. Saves a screenshot of the summary
// under test-artifacts/.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { control, pageOf, payCashByKeyboard, saveScreenshot, signInToBilling } from "./page-driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const day = (offset) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

const fifoProduct = {
  id: 1901, sku: "FIFO-TAB", name: "Fifocet 500mg", generic_name: "Fifocetamol", composition: "Fifocetamol 500mg",
  rx_required: false, gst_rate: 12, rack_no: "Z9", pack_qty: 10, is_loose: false, unit_label: "Strip", stock_tracking_mode: "batch_expiry",
  batches: [
    { id: 59001, batch_no: "FF-LATE", expiry_date: day(400), received_at: new Date().toISOString(), available_qty: 200, mrp: 60, selling_price: 50, pack_qty: 10, gst_percent: 12, purchase_price: 30 },
    { id: 59002, batch_no: "FF-SOON", expiry_date: day(40), received_at: new Date().toISOString(), available_qty: 30, mrp: 60, selling_price: 50, pack_qty: 10, gst_percent: 12, purchase_price: 30 },
  ],
};

export default async function ({ app, assert }) {
  const { startFakeTenant } = await import(pathToFileURL(join(repo, "tools/fake-tenant/server.mjs")).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  const page = pageOf(() => app);
  try {
    await control(tenant.baseUrl, "POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });
    await control(tenant.baseUrl, "POST", "/data", { kind: "catalog", store_id: 1, upsert: [fifoProduct] });

    await signInToBilling(page, tenant, { pollMs: 400 });

    // Search by typing (the debounce opens the picker), FIFO add, quantity 5.
    await page.focus("[data-quick-product-search-input]");
    await page.type("fifo");
    await page.waitFor(".picker-card [data-action='fifo-add']");
    await page.click(".picker-card [data-action='fifo-add']");
    await page.waitFor("[data-qty-input]");
    await page.fill("[data-qty-input]", "5");
    await page.key("Enter", "Enter", 13);
    await page.waitFor("tr.pos-line--split");
    assert.equal(await page.count("tr.pos-line:not(.pos-line--search)"), 2);

    // The RX line, then customer, patient and doctor.
    await page.focus("[data-quick-product-search-input]");
    await page.type("amox");
    await page.waitFor(".picker-card [data-action='fifo-add']");
    await page.click(".picker-card [data-action='fifo-add']");
    await sleep(300);
    // The new line's quantity has the focus; Enter confirms it.
    await page.key("Enter", "Enter", 13);
    await sleep(200);
    assert.equal(await page.count("tr.pos-line:not(.pos-line--search)"), 3);
    await page.click('[data-action="use-default-customer"]');
    await page.click('[data-action="copy-customer-to-patient"]');
    await page.click('[data-action="use-default-doctor"]');
    await sleep(300);

    // The smallest window: the bill above, the aside below with the total and
    // the payment buttons in reach of a click.
    await app.send("Emulation.setDeviceMetricsOverride", { width: 1180, height: 760, deviceScaleFactor: 1, mobile: false });
    await sleep(400);
    await saveScreenshot(app, "screen-billing-1180x760");
    const reachable = await app.evaluate(`[...document.querySelectorAll("[data-bill-total], .pos-pay-button")].every((el) => {
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return r.bottom <= innerHeight && hit !== null && el.contains(hit);
    })`);
    assert.equal(reachable, true, "the total and the payment buttons show at 1180x760");
    await app.send("Emulation.clearDeviceMetricsOverride");
    await sleep(200);

    const card = await payCashByKeyboard(page);
    assert.match(card, /Local Reference|Invoice Number/);
    assert.match(card, /Items: 3 Qty: 6/);

    const shot = await app.send("Page.captureScreenshot", { format: "png" });
    const dir = join(repo, "test-artifacts");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "screen-billing-summary.png"), Buffer.from(shot.result.data, "base64"));

    await page.click('[data-action="start-next-bill"]');
    await page.waitFor("[data-row-search-input]");
    assert.equal(await page.count("tr.pos-line:not(.pos-line--search)"), 0);

    // Leave the program signed out for the scenarios after this one.
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

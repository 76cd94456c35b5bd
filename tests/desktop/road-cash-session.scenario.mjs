// A day of the cash drawer in the real program: the pharmacy keeps cash
// sessions on, so sign-in lands on them; open with 100, bill 60 in cash,
// cash in 50, count the drawer by denomination with card and UPI 0, see the
// discrepancy 0, and then F2 and Enter on the next bill are refused until
// today's session is opened. Saves screenshots under test-artifacts/.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { control, pageOf, signInToBilling } from "./page-driver.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "../..");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const tonic = {
  id: 1960, sku: "DRW-TON", name: "Drawer Tonic 100ml", generic_name: "Tonic", composition: "Tonic syrup",
  rx_required: false, gst_rate: 12, rack_no: "C1", pack_qty: 1, is_loose: false, unit_label: "Bottle", stock_tracking_mode: "batch_expiry",
  batches: [{ id: 59601, batch_no: "DT-01", expiry_date: new Date(Date.now() + 400 * 86_400_000).toISOString().slice(0, 10), received_at: new Date().toISOString(), available_qty: 40, mrp: 60, selling_price: 60, pack_qty: 1, gst_percent: 12, purchase_price: 40 }],
};

export default async function ({ app, assert }) {
  const { startFakeTenant } = await import(pathToFileURL(join(repo, "tools/fake-tenant/server.mjs")).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  const page = pageOf(() => app);
  const toast = (text) => page.until(`document.querySelector(".pos-toast")?.textContent === ${JSON.stringify(text)}`, `toast "${text}"`);
  const shot = async (name) => {
    const png = await app.send("Page.captureScreenshot", { format: "png" });
    mkdirSync(join(repo, "test-artifacts"), { recursive: true });
    writeFileSync(join(repo, "test-artifacts", name), Buffer.from(png.result.data, "base64"));
  };
  const billTonic = async () => {
    await page.focus("[data-quick-product-search-input]");
    await page.type("tonic");
    await page.waitFor(".picker-card [data-action='fifo-add']");
    await page.click(".picker-card [data-action='fifo-add']");
    await sleep(300);
    await page.key("Enter", "Enter", 13);
    await page.click('[data-action="use-default-customer"]');
    await page.click('[data-action="copy-customer-to-patient"]');
    await sleep(200);
    await page.focus("[data-quick-product-search-input]");
    await page.key("F2", "F2", 113);
    await page.waitFor("[data-cash-collected-input]");
    await page.fill("[data-cash-collected-input]", "60");
    await page.key("Enter", "Enter", 13);
  };
  try {
    await control(tenant.baseUrl, "POST", "/data", { kind: "catalog", store_id: 1, upsert: [tonic] });
    await signInToBilling(page, tenant, { pollMs: 400, landing: ".cash-web-shell" });
    assert.equal(await page.text(".cash-session-open h2"), "Open Cash Session");

    await page.fill("#cash-session-opening", "100");
    await page.click('[data-cash-action="open-cash-session"]');
    await toast("Cash session opened. Continue your invoice.");
    await page.waitFor(".pos-shell [data-quick-product-search-input]");

    await billTonic();
    await page.waitFor('.pos-success-card[data-checkout-summary="posted"]', 30_000);

    await page.click('[data-action="switch-workspace"][data-workspace="cash-sessions"]');
    await page.waitFor('[data-cash-action="show-cash-movement"]');
    await page.click('[data-cash-action="show-cash-movement"]');
    await page.fill("#cash-movement-amount", "50");
    await page.fill("#cash-movement-note", "Change float");
    await page.click('[data-cash-action="cash-in"]');
    await toast("Cash in recorded.");
    await page.until(`document.querySelectorAll(".cash-session-stat strong")[2]?.textContent === "In ₹50.00"`, "cash in of 50");

    await page.click('[data-cash-action="show-cash-close"]');
    await page.waitFor(".cash-modal [data-cash-denomination]");
    assert.equal(await page.text(".cash-denomination-expected strong"), "₹210.00");
    await page.fill('[data-cash-denomination="200"]', "1");
    await page.fill('[data-cash-denomination="10"]', "1");
    assert.equal(await page.text("[data-cash-counted-total]"), "₹210.00");
    assert.equal(await page.text("[data-cash-difference]"), "₹0.00");
    await shot("cash-close-count-desktop.png");
    await page.click('[data-cash-action="cash-close-next"]');
    await page.waitFor("#cash-closing-card");
    await page.fill("#cash-closing-card", "0");
    await page.fill("#cash-closing-upi", "0");
    await page.click('[data-cash-action="close-cash-session"]');
    await toast("Cash session closed.");
    assert.equal(await page.text("[data-cash-discrepancy] strong"), "₹0.00");
    assert.equal(await page.text("[data-cash-discrepancy] small"), "Drawer matched exactly");
    await shot("cash-closed-desktop.png");
    const facts = await control(tenant.baseUrl, "GET", "/state");
    const [session] = facts.tenants.find((t) => t.key === "pharmacy").cash_sessions;
    assert.deepEqual([session.status, session.counted_closing_cash, session.movements, session.invoices.length], ["closed", 210, 1, 1]);

    // The next bill: F2 opens the entry, Enter meets the gate.
    await page.click('[data-action="switch-workspace"][data-workspace="sales"]');
    await page.waitFor('[data-action="start-next-bill"]');
    await page.click('[data-action="start-next-bill"]');
    await page.waitFor("[data-row-search-input]");
    await billTonic();
    await toast("Open today's cash session before billing.");
    await page.waitFor(".cash-session-open");
    assert.equal(await page.count(".payentry-panel"), 0);
    const after = await control(tenant.baseUrl, "GET", "/state");
    assert.equal(after.tenants.find((t) => t.key === "pharmacy").invoices.length, 1);

    // Leave a clean program for the scenarios after this one: no open bill, signed out.
    await page.click('[data-action="switch-workspace"][data-workspace="sales"]');
    await page.waitFor('[data-action="clear-draft"]');
    await page.click('[data-action="clear-draft"]');
    await page.until(`document.querySelectorAll("tr.pos-line:not(.pos-line--search)").length === 0`, "the cleared bill");
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

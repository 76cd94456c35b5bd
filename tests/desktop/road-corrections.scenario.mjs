// Corrections of finalised bills in the real program: a guitar rung offline
// whose unit the server sold meanwhile on another till is refused, repaired
// with a replacement unit in the conflict dialog and posted exactly once; then
// one posted invoice is voided online, one offline, and one edited. Saves
// screenshots of the conflict dialog, a pending void and the edit.
import { control, pageOf, payCashByKeyboard, saveScreenshot, signInToBilling, summaryNumber } from "./page-driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const q = JSON.stringify;

/** Another till of the music store; `sell` makes the server sell a unit there. */
async function otherTill(baseUrl) {
  const device = { device_name: "Other till", device_id: "other-till", platform: "Linux", app_version: "0.1.25" };
  const post = async (path, body, token) => {
    const res = await fetch(`${baseUrl}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}`, "X-Desktop-App-Version": "0.1.25" } : {}) },
      body: JSON.stringify(body),
    });
    return res.json();
  };
  const token = (await post("/desktop/auth/login", { email: "demo@music.test", password: "demo-pass-123", ...device })).auth.token;
  await post("/desktop/register-claims", device, token);
  await control(baseUrl, "POST", "/register-claims/approve", { device_id: device.device_id });
  return {
    async sell(unitId, serial) {
      const line = { product_id: 3001, product_name: "Electric Guitar ST Sunburst", inventory_id: 7001, batch_no: "LOT-3001", pack_qty: 1, quantity: 1,
        price: 45000, gst_percent: 18, allocation_mode: "manual", serial_unit_ids: [unitId], serial_numbers: [serial], line_total: 45000 };
      const sale = { reference: `other-${unitId}`, store_id: 3, paid_amount: 45000, remaining_amount: 0, totals: { total: 45000 }, lines: [line] };
      return (await post("/desktop/sales/sync", { sales: [sale] }, token)).result.synced.length;
    },
  };
}

/** One serial unit scanned into a bill for the default customer, paid in cash; its number once the summary shows. */
async function ring(page, serial) {
  await page.fill("[data-quick-product-search-input]", serial);
  await page.key("Enter", "Enter", 13);
  await page.waitFor(".picker-card [data-action='use-serial']");
  await page.click(".picker-card [data-action='use-serial']");
  await page.until(`!document.querySelector(".picker-panel")`, "the picker to close");
  await page.click('[data-action="use-default-customer"]');
  await sleep(200);
  await payCashByKeyboard(page);
  const number = await summaryNumber(page);
  await page.click('[data-action="start-next-bill"]');
  await page.until(`!document.querySelector(".pos-success-card")`, "the next bill");
  return number;
}

/** Searches the invoice list without depending on where the focus is (a render may move it). */
async function searchList(page, text) {
  // The search button waits while a first page loads.
  await page.until(`document.querySelector('[data-action="search-invoice-workspace"]')?.disabled === false`, "the invoice search");
  await page.eval(`(() => { const el = document.querySelector("[data-invoice-workspace-search]"); el.value = ${q(text)}; el.dispatchEvent(new Event("input", { bubbles: true })); return true; })()`);
  await page.click('[data-action="search-invoice-workspace"]');
}

const clickEntry = (page, number) =>
  page.eval(`(() => { const el = Array.from(document.querySelectorAll(".desktop-invoice-list-item")).find((e) => e.textContent.includes(${q(number)})); el?.click(); return Boolean(el); })()`);
const entryText = (number) =>
  `Array.from(document.querySelectorAll(".desktop-invoice-list-item")).find((e) => e.textContent.includes(${q(number)}))?.textContent ?? ""`;

/**
 * Waits like `page.until`; when the wait fails, the error also carries what a
 * person would have looked at: the connection badge, the toast and recent
 * alerts on screen, the detail pane, and what the fake tenant holds and was
 * asked for this invoice.
 */
async function untilExplained(page, baseUrl, number, js, what, timeoutMs) {
  try {
    return await page.until(js, what, timeoutMs);
  } catch (error) {
    const screen = await page
      .eval(`(() => {
        const text = (sel) => document.querySelector(sel)?.textContent.trim() ?? null;
        document.querySelector('[data-action="toggle-alert-panel"]:not(.is-open)')?.click();
        return {
          badge: document.querySelector(".desktop-status")?.className ?? null,
          toast: text(".pos-toast"),
          alerts: Array.from(document.querySelectorAll(".desktop-alert-item__text")).slice(0, 5).map((e) => e.textContent.trim()),
          detail: (document.querySelector("[data-invoice-detail]")?.getAttribute("data-invoice-detail") ?? "none") + ": " + (text("[data-invoice-detail]") ?? "").slice(0, 300),
        };
      })()`)
      .catch((e) => ({ unreadable: String(e) }));
    const invoice = (await mine(baseUrl).catch(() => [])).find((i) => i.invoice_no === number) ?? null;
    const log = await control(baseUrl, "GET", `/log?method=POST`).catch(() => ({ requests: [] }));
    const voids = (log.requests ?? []).filter((r) => /\/void$/.test(r.path)).map((r) => ({ at: r.at, path: r.path, status: r.status }));
    error.message += `\nscreen: ${JSON.stringify(screen)}\nserver invoice: ${JSON.stringify(invoice && { id: invoice.id, status: invoice.status })}\nvoid requests: ${JSON.stringify(voids)}`;
    throw error;
  }
}

async function mine(baseUrl) {
  const state = await control(baseUrl, "GET", "/state");
  return state.tenants.find((t) => t.key === "music").invoices.filter((i) => !i.reference.startsWith("other-"));
}

export default async function ({ app, assert }) {
  const { startFakeTenant } = await import(new URL("../../tools/fake-tenant/server.mjs", import.meta.url).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  const page = pageOf(() => app);
  const offline = () => control(tenant.baseUrl, "POST", "/faults", { path: "/desktop/*", drop: true });
  const online = () => control(tenant.baseUrl, "DELETE", "/faults");
  try {
    await control(tenant.baseUrl, "POST", "/context", { tenant: "music", settings: { cash_sessions_enabled: false } });
    await signInToBilling(page, tenant, { storeId: 3, pollMs: 400, email: "demo@music.test" });
    // The window's prompt and confirmation answer as the cashier would.
    await page.eval(`window.prompt = () => "Customer returned it"; window.confirm = () => true; true`);

    // The bill rung offline; the server sells its unit on another till; the upload is refused.
    const till = await otherTill(tenant.baseUrl);
    await offline();
    const conflicted = await ring(page, "FW-ST-0001");
    await online();
    assert.equal(await till.sell(9001, "FW-ST-0001"), 1);
    await page.click('[data-action="sync-now"]');
    await page.waitFor('[data-action="open-sync-failed-invoices"]', 30_000);
    await page.click('[data-action="open-sync-failed-invoices"]');
    await page.until(`${entryText(conflicted)}.includes("Sync Failed")`, "the refused bill in the list");
    await clickEntry(page, conflicted);
    await page.waitFor('[data-action="open-serial-conflict-resolution"]');
    await page.click('[data-action="open-serial-conflict-resolution"]');
    await page.waitFor('.serial-conflict-modal [data-serial-conflict-unit-id="9002"]');
    assert.equal(await page.count('.serial-conflict-modal [data-serial-conflict-unit-id="9001"]'), 0, "the sold unit is not offered");
    await page.click('.serial-conflict-modal [data-serial-conflict-unit-id="9002"]');
    await page.until(`document.querySelector(".serial-conflict-line__count")?.textContent === "1 / 1 selected"`, "the chosen unit");
    await saveScreenshot(app, "corrections-conflict-dialog");
    await page.click('[data-action="apply-serial-conflict-resolution"]');
    const deadline = Date.now() + 30_000;
    while ((await mine(tenant.baseUrl)).length === 0 && Date.now() < deadline) await sleep(300);
    const posted = await mine(tenant.baseUrl);
    assert.equal(posted.length, 1, "the repaired bill is on the server once");
    assert.equal(posted[0].invoice_no, conflicted);
    const summary = await control(tenant.baseUrl, "GET", `/log?path=${encodeURIComponent("/desktop/sales/sync")}`);
    const sent = summary.requests.filter((r) => r.body?.sales?.some((s) => s.invoice_no === conflicted)).at(-1);
    assert.deepEqual(sent.body.sales[0].lines[0].serial_unit_ids, [9002]);
    assert.equal(sent.body.sales[0].serial_conflict_resolutions[0].replacement_serial_number, "FW-ST-0002");

    // Void online.
    await page.click('[data-action="switch-workspace"][data-workspace="sales"]');
    const second = await ring(page, "FW-ST-0003");
    await page.click('[data-action="switch-workspace"][data-workspace="invoices"]');
    await searchList(page, "");
    await page.until(`${entryText(second)} !== ""`, "the second bill in the list");
    await clickEntry(page, second);
    await page.waitFor('[data-invoice-detail="posted"] [data-action="void-posted-invoice"]');
    // A heartbeat lost to a busy machine leaves the register offline for a beat, and the void is then queued
    // instead: the cashier sees the badge, and voids at once only while it says Online.
    await page.waitFor(".desktop-status--online", 20_000);
    await page.click('[data-invoice-detail="posted"] [data-action="void-posted-invoice"]');
    await untilExplained(page, tenant.baseUrl, second, `document.querySelector('[data-invoice-detail="posted"]')?.textContent.includes("Voided")`, "the voided invoice", 20_000);
    assert.equal((await mine(tenant.baseUrl)).find((i) => i.invoice_no === second).status, "voided");

    // Void offline: recorded on this device's copy, sent when the server is back.
    await offline();
    await page.click('[data-action="sync-now"]');
    await page.waitFor(".desktop-status--offline", 30_000);
    await page.click('[data-action="refresh-invoice-workspace"]');
    await page.until(`${entryText(conflicted)} !== ""`, "the local copy in the offline list");
    await clickEntry(page, conflicted);
    await page.waitFor('[data-invoice-detail="local"] [data-action="void-local-invoice"]');
    await page.click('[data-invoice-detail="local"] [data-action="void-local-invoice"]');
    await page.until(`${entryText(conflicted)}.includes("Void Pending")`, "the pending void");
    await saveScreenshot(app, "corrections-void-pending");
    await online();
    await page.click('[data-action="sync-now"]');
    const voidBy = Date.now() + 30_000;
    while ((await mine(tenant.baseUrl)).find((i) => i.invoice_no === conflicted).status !== "voided" && Date.now() < voidBy) await sleep(300);
    assert.equal((await mine(tenant.baseUrl)).find((i) => i.invoice_no === conflicted).status, "voided");

    // Edit: a posted bill takes a second unit and goes back with it.
    await page.click('[data-action="switch-workspace"][data-workspace="sales"]');
    const third = await ring(page, "DR10-A-771");
    await page.click('[data-action="switch-workspace"][data-workspace="invoices"]');
    await page.until(`${entryText(third)} !== ""`, "the third bill in the list");
    await clickEntry(page, third);
    await page.waitFor('[data-invoice-detail="posted"] [data-action="open-active-invoice-edit"]');
    await page.click('[data-invoice-detail="posted"] [data-action="open-active-invoice-edit"]');
    await page.waitFor('[data-action="update-posted-invoice"]');
    await page.fill("[data-quick-product-search-input]", "DR10-A-772");
    await page.key("Enter", "Enter", 13);
    await page.waitFor(".picker-card [data-action='use-serial']");
    await page.click(".picker-card [data-action='use-serial']");
    await page.until(`document.querySelector(".pos-line-badge--serial")?.textContent.includes("DR10-A-771, DR10-A-772")`, "the second unit on the edited line");
    await saveScreenshot(app, "corrections-edit");
    await page.click('[data-action="update-posted-invoice"]');
    await page.until(`!document.querySelector('[data-action="update-posted-invoice"]')`, "the update", 30_000);
    const edited = (await mine(tenant.baseUrl)).find((i) => i.invoice_no === third);
    const puts = await control(tenant.baseUrl, "GET", `/log?method=PUT`);
    const put = puts.requests.find((r) => r.path === `/desktop/invoices/${edited.id}`);
    assert.equal(put.status, 200);
    assert.deepEqual(put.body.lines[0].serial_unit_ids, [9011, 9012]);
    assert.equal(put.body.paid_amount + put.body.remaining_amount, put.body.totals.total);

    // Signed out, for the next scenarios.
    await page.click('[data-action="toggle-profile-menu"]');
    await page.click('[data-action="desktop-logout"]');
    await page.waitFor("[data-auth-base-url]");
  } finally {
    await tenant.close();
  }
}

// Drives the real program's page over DevTools for the scenarios: clicks,
// keys typed as the keyboard would, waits, and the fake tenant's control API.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function control(baseUrl, method, path, body) {
  const res = await fetch(`${baseUrl}/__control${path}`, {
    method,
    headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

export function pageOf(getApp) {
  const app = () => getApp();
  return {
    eval: (js) => app().evaluate(js),
    async until(js, what, timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        // A reload drops the page's context for a moment.
        const value = await app().evaluate(js).catch(() => false);
        if (value) return value;
        if (Date.now() > deadline) {
          const screen = await app().evaluate("document.getElementById('app')?.innerText.slice(0, 600) ?? ''").catch(() => "");
          throw new Error(`timed out waiting for ${what}; screen: ${screen}`);
        }
        await sleep(150);
      }
    },
    waitFor(selector, timeoutMs) {
      return this.until(`Boolean(document.querySelector(${JSON.stringify(selector)}))`, selector, timeoutMs);
    },
    click: (selector) =>
      app().evaluate(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) throw new Error("missing ${selector.replace(/"/g, "'")}"); el.click(); return true; })()`),
    focus: (selector) => app().evaluate(`document.querySelector(${JSON.stringify(selector)}).focus()`),
    async type(text) {
      for (const ch of text) await app().send("Input.dispatchKeyEvent", { type: "char", text: ch });
    },
    async key(key, code = key, keyCode = 0) {
      await app().send("Input.dispatchKeyEvent", { type: "rawKeyDown", key, code, windowsVirtualKeyCode: keyCode });
      await app().send("Input.dispatchKeyEvent", { type: "keyUp", key, code, windowsVirtualKeyCode: keyCode });
    },
    async fill(selector, text) {
      await app().evaluate(`(() => { const el = document.querySelector(${JSON.stringify(selector)}); el.focus(); el.select?.(); return true; })()`);
      await this.key("Backspace", "Backspace", 8);
      await this.type(text);
    },
    text: (selector) => app().evaluate(`document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`),
    count: (selector) => app().evaluate(`document.querySelectorAll(${JSON.stringify(selector)}).length`),
    lines: () =>
      app().evaluate(`Array.from(document.querySelectorAll("tr.pos-line:not(.pos-line--search) .pos-line-name")).map((td) => td.textContent.trim())`),
  };
}


/** Signs in to the fake tenant (the pharmacy unless another e-mail is given) and waits
 * for the billing screen (or the given landing, such as the cash sessions), choosing
 * the store and approving the register in whatever order the server asks. */
export async function signInToBilling(page, tenant, { storeId = 1, pollMs = 300, landing = ".pos-shell", email = "demo@pharmacy.test" } = {}) {
  await page.waitFor("[data-auth-base-url]");
  await page.fill("[data-auth-base-url]", tenant.baseUrl);
  await page.fill("[data-auth-email]", email);
  await page.fill("[data-auth-password]", "demo-pass-123");
  await page.key("Enter", "Enter", 13);
  const deadline = Date.now() + 60_000;
  let approved = false;
  while (!(await page.count(landing))) {
    if (Date.now() > deadline) throw new Error(`no ${landing}: ${await page.eval("document.getElementById('app').innerText.slice(0, 600)")}`);
    if (await page.count(`[data-action="desktop-select-store"][data-store-id="${storeId}"]:not([disabled])`)) {
      await page.click(`[data-action="desktop-select-store"][data-store-id="${storeId}"]`);
    } else if (await page.count('[data-action="refresh-register-approval"]:not([disabled])')) {
      if (!approved) await control(tenant.baseUrl, "POST", "/register-claims/approve", {});
      approved = true;
      await page.click('[data-action="refresh-register-approval"]');
    }
    await sleep(pollMs);
  }
  if (landing === ".pos-shell") await page.waitFor(".pos-shell [data-quick-product-search-input]");
}

/** The fake tenant in this process, its pharmacy billing without a cash session. */
export async function startPharmacyTenant() {
  const { startFakeTenant } = await import(new URL("../../tools/fake-tenant/server.mjs", import.meta.url).href);
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  await control(tenant.baseUrl, "POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });
  return tenant;
}

/** Saves the window as test-artifacts/<name>.png. */
export async function saveScreenshot(app, name) {
  const { mkdirSync, writeFileSync } = await import("node:fs");
  const shot = await app.send("Page.captureScreenshot", { format: "png" });
  const dir = new URL("../../test-artifacts/", import.meta.url);
  mkdirSync(dir, { recursive: true });
  writeFileSync(new URL(`${name}.png`, dir), Buffer.from(shot.result.data, "base64"));
}

/** Searches a product from the quick search, adds its first card by FIFO and confirms the quantity with Enter. */
export async function addProductByKeyboard(page, term) {
  await page.focus("[data-quick-product-search-input]");
  await page.type(term);
  await page.waitFor(".picker-card [data-action='fifo-add']");
  await page.click(".picker-card [data-action='fifo-add']");
  await page.waitFor("[data-qty-input]");
  await page.key("Enter", "Enter", 13);
  await sleep(200);
}

/** Rings one pharmacy bill of a loose product for the default customer and pays it in cash by keyboard. */
export async function ringCashBill(page, term = "ors") {
  if (await page.count('[data-action="start-next-bill"]')) {
    await page.click('[data-action="start-next-bill"]');
    await page.waitFor("[data-row-search-input]");
  }
  await addProductByKeyboard(page, term);
  await page.click('[data-action="use-default-customer"]');
  await page.click('[data-action="copy-customer-to-patient"]');
  await sleep(200);
  return payCashByKeyboard(page);
}

/** F2 opens the cash entry; the cash collected is the bill's total; Enter records it. Returns the summary card's text. */
export async function payCashByKeyboard(page) {
  await page.focus("[data-quick-product-search-input]");
  await page.key("F2", "F2", 113);
  await page.waitFor("[data-cash-collected-input]");
  const total = Number(String(await page.text("[data-bill-total]")).replace(/[^\d.]/g, ""));
  await page.fill("[data-cash-collected-input]", String(total));
  await page.key("Enter", "Enter", 13);
  await page.waitFor(".pos-success-card", 30_000);
  return String(await page.text(".pos-success-card"));
}

/** The invoice number or local reference on the summary card of the bill just finished. */
export function summaryNumber(page) {
  return page.eval(`(() => {
    const row = Array.from(document.querySelectorAll(".pos-success-card .summary-row")).find((r) => /Local Reference|Invoice Number/.test(r.textContent));
    return row?.querySelector(".summary-row__value")?.textContent.trim() ?? "";
  })()`);
}

/** The footer line with the pending count. */
export function pendingSync(page) {
  return page.eval(`Number((document.querySelector(".pos-payments__note")?.textContent ?? "").match(/Pending sync: (\\d+)/)?.[1] ?? -1)`);
}

/** Invoices the fake tenant holds, all tenants together. */
export async function serverInvoices(baseUrl) {
  const state = await control(baseUrl, "GET", "/state");
  return state.tenants.flatMap((t) => t.invoices);
}


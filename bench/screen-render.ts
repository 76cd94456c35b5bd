// Browser side of the screen benchmark (bundled and run by screen-run.mjs):
// 100,000 products in the catalog; the real shell render with the billing
// screen, the picker and the payment entry registered.
import { createAppVariables } from "../frontend/src/state/appVariables";
import { createInitialPosState } from "../frontend/src/state/posState";
import type { CatalogProduct, ProductBatch } from "../frontend/src/state/types";
import { createShell } from "../frontend/src/shell/shell";
import { registerHandlers, registerViews } from "../frontend/src/shell/handlers";
import { isActiveBillComplete, isEditingPostedInvoice, isReviewingPostedInvoice } from "../frontend/src/shell/workspace";
import { createBillingContext } from "../frontend/src/shell/wiring/billing";
import { addProductWithFifo } from "../frontend/src/billing";
import { billingScreenParts } from "../frontend/src/billing/views/wiring";
import { searchProducts } from "../frontend/src/billing/search";
import "../frontend/src/shell/styles/index.css";

const PRODUCTS = Number(new URLSearchParams(location.search).get("products") ?? 100_000);
const words = ["Paracetamol", "Amoxicillin", "Cetirizine", "Azithro", "Metformin", "Atorva", "Pantoprazole", "Ibuprofen", "Losartan", "Omeprazole"];

function batch(id: number, i: number): ProductBatch {
  return {
    id, batchNo: `B${id}`, expiryDate: `2027-${String((i % 12) + 1).padStart(2, "0")}-28`, receivedAt: "2026-01-01",
    availableQty: 5 + (i % 40), mrp: 60 + (i % 50), sellingPrice: 50 + (i % 50), packQty: 10, gstPercent: 12, purchasePrice: 30,
  };
}

function catalog(): CatalogProduct[] {
  return Array.from({ length: PRODUCTS }, (_, i) => ({
    id: i + 1, sku: `SKU-${i + 1}`, name: `${words[i % words.length]} ${100 + (i % 900)} mg tab ${i + 1}`,
    genericName: words[(i + 3) % words.length] ?? "", composition: `${words[(i + 5) % words.length]} ${i % 7}`,
    rxRequired: i % 9 === 0, gstRate: 12, rackNo: `R${i % 40}`, packQty: 10, isLoose: i % 5 === 0, unitLabel: "Strip",
    stockTrackingMode: "batch_expiry", batches: [batch(i * 2 + 1, i), { ...batch(i * 2 + 2, i), expiryDate: `2028-0${(i % 9) + 1}-15` }],
  }));
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? (sorted[mid] as number) : ((sorted[mid - 1] as number) + (sorted[mid] as number)) / 2;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

async function run(): Promise<Record<string, number>> {
  const root = document.getElementById("app") as HTMLElement;
  const state = createInitialPosState();
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata" });
  const t0 = performance.now();
  state.catalog = catalog();
  const buildMs = performance.now() - t0;
  state.tenantIndustry = "pharmacy";
  state.notice = "";
  vars.screenPhase = "ready";
  const shell = createShell({ root, state, vars, client: {} as never, sessionHooks: { scheduleHeartbeat() {}, rememberTenantSuspension() {} } as never });
  const billing = createBillingContext(shell, {
    loadDrafts: async () => ({ activeDraftKey: null, drafts: [] }),
    saveDraft: async () => undefined,
    removeDraft: async () => undefined,
    setActiveDraftKey: async () => undefined,
  });
  const parts = billingScreenParts(shell, billing, {
    isEditingPostedInvoice: () => isEditingPostedInvoice(shell),
    isReviewingPostedInvoice: () => isReviewingPostedInvoice(shell),
    isActiveBillComplete: () => isActiveBillComplete(shell),
    tenantBaseUrl: () => "https://demo.talvex.test",
  });
  registerHandlers(shell.registries, parts.handlers);
  registerViews(shell.registries, parts.views);

  let s = performance.now();
  shell.render();
  const firstRender = performance.now() - s;
  // Keystroke debounce -> rendered results: the timer's work, picker opened and drawn.
  const terms = ["para", "amox", "ceti", "azit", "metf", "ator", "pant", "ibup", "losa", "omep", "tab 5", "mg tab 99"];
  const search: number[] = [];
  const noMatch: number[] = [];
  for (let round = 0; round < 3; round += 1) {
    for (const term of terms) {
      shell.state.showProductPicker = false;
      shell.state.rowSearchTerm = term;
      s = performance.now();
      parts.picker.hooks.render = () => shell.render();
      await parts.handlers.openProductPicker(term);
      search.push(performance.now() - s);
      await nextFrame();
    }
    shell.state.showProductPicker = false;
    s = performance.now();
    await parts.handlers.openProductPicker(`zz-none-${round}`);
    noMatch.push(performance.now() - s);
    await nextFrame();
  }
  await parts.handlers.openProductPicker("para");
  const results = root.querySelectorAll(".picker-card").length;
  const searchViewOnly: number[] = [];
  for (const term of terms) {
    shell.state.productPickerSearch = term;
    s = performance.now();
    parts.views.productPicker().toString();
    searchViewOnly.push(performance.now() - s);
  }
  const scanNoMatch: number[] = [];
  for (let i = 0; i < 15; i += 1) {
    s = performance.now();
    searchProducts(shell.state.catalog, `zz-none-${i}`);
    scanNoMatch.push(performance.now() - s);
  }
  parts.handlers.closeProductPicker();

  // A 100-line cart (FIFO over distinct products), then full renders.
  for (let i = 0; i < 100; i += 1) addProductWithFifo(billing, i * 37 + 1);
  const full: number[] = [];
  for (let i = 0; i < 30; i += 1) {
    shell.state.notice = `render ${i}`;
    s = performance.now();
    shell.render();
    full.push(performance.now() - s);
    await nextFrame();
  }
  const viewOnly: number[] = [];
  const frames: number[] = [];
  const replaceOnly: number[] = [];
  const markup = root.innerHTML;
  const withoutFrames = markup.replace(/<iframe[\s\S]*?<\/iframe>/g, "");
  for (let i = 0; i < 30; i += 1) {
    s = performance.now();
    parts.views.sales().toString();
    viewOnly.push(performance.now() - s);
    root.innerHTML = withoutFrames;
    s = performance.now();
    root.innerHTML = markup;
    const withMs = performance.now() - s;
    root.innerHTML = withoutFrames;
    s = performance.now();
    root.innerHTML = withoutFrames;
    const plainMs = performance.now() - s;
    replaceOnly.push(plainMs);
    frames.push(withMs - plainMs);
  }
  shell.render();
  // Style and layout of the 100-line screen, forced once per sample.
  const layout: number[] = [];
  for (let i = 0; i < 10; i += 1) {
    shell.state.notice = `layout ${i}`;
    s = performance.now();
    shell.render();
    void root.getBoundingClientRect().height;
    void (root.querySelector(".pos-items-table") as HTMLElement).offsetHeight;
    layout.push(performance.now() - s);
    await nextFrame();
  }
  return {
    catalogBuildMs: buildMs,
    firstRenderMs: firstRender,
    searchRenderMedianMs: median(search),
    searchNoMatchMedianMs: median(noMatch),
    searchViewOnlyMedianMs: median(searchViewOnly),
    searchScanNoMatchMedianMs: median(scanNoMatch),
    searchResultCards: results,
    cartLines: shell.state.cart.length,
    fullRenderMedianMs: median(full),
    fullRenderWithLayoutMedianMs: median(layout),
    salesViewMarkupMedianMs: median(viewOnly),
    twoHiddenFramesRebuildMedianMs: median(frames),
    domReplaceWithoutFramesMedianMs: median(replaceOnly),
  };
}

const w = window as unknown as { benchResult?: Promise<Record<string, number>>; startBench?: () => Promise<Record<string, number>> };
if (new URLSearchParams(location.search).get("wait") === "1") w.startBench = () => (w.benchResult = run());
else w.benchResult = run();

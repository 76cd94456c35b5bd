// Opening, closing and steering the product picker, and the debounced search
// from the billing screen's search fields.
import { productSearchDebounceMs } from "../../state/constants";
import { isSerialTracked } from "../../state/batches";
import { normalizeSearchText } from "../../state/search";
import { matchSerialNumber } from "../serials";
import type { PickerContext, PickerTimers } from "./context";
import { findProduct, minSearchLength } from "./results";

const realTimers: PickerTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (timer) => clearTimeout(timer),
};

function timers(ctx: PickerContext): PickerTimers {
  return ctx.timers ?? realTimers;
}

function cancelSearch(ctx: PickerContext): void {
  const timer = ctx.vars.productSearchDebounceTimer;
  if (timer !== null) timers(ctx).clearTimeout(timer);
  ctx.vars.productSearchDebounceTimer = null;
}

function collapseRows(ctx: PickerContext): void {
  ctx.state.expandedBatchProductIds = [];
  ctx.state.batchSearchByProductId = {};
}

function finish(ctx: PickerContext): void {
  ctx.hooks.scheduleAutosave();
  ctx.hooks.render();
}

export function scheduleProductSearch(ctx: PickerContext, text: string): void {
  cancelSearch(ctx);
  if (String(text ?? "").trim().length < minSearchLength) return;
  ctx.vars.productSearchDebounceTimer = timers(ctx).setTimeout(() => {
    ctx.vars.productSearchDebounceTimer = null;
    const term = ctx.state.rowSearchTerm;
    if (String(term ?? "").trim().length >= minSearchLength) openProductPicker(ctx, term);
  }, productSearchDebounceMs);
}

/** Expands the product of a uniquely scanned serial and filters its rows to the text. */
function expandScannedSerial(ctx: PickerContext, text: string): boolean {
  const match = matchSerialNumber(ctx.billing, text);
  if (!match) return false;
  ctx.state.expandedBatchProductIds = [match.product.id];
  ctx.state.batchSearchByProductId = { [String(match.product.id)]: text };
  return true;
}

export function openProductPicker(ctx: PickerContext, text = ""): void {
  const { state, vars } = ctx;
  vars.pickerTargetLineId = null;
  const active = ctx.hooks.activeElement();
  const fromRow =
    active !== null &&
    (active.getAttribute("data-row-search-input") === "true" || active.getAttribute("data-action") === "open-row-search-picker");
  vars.pickerReturnFocus = fromRow ? "row-search" : "quick-product-search";
  cancelSearch(ctx);
  state.showProductPicker = true;
  state.pickerMode = "search";
  state.pickerSourceProductId = null;
  state.productPickerSearch = text;
  collapseRows(ctx);
  expandScannedSerial(ctx, text);
  ctx.hooks.setPendingFocus("picker-search");
  finish(ctx);
}

export function resetProductPicker(ctx: Pick<PickerContext, "state" | "vars">): void {
  const { state, vars } = ctx;
  vars.pickerTargetLineId = null;
  state.showProductPicker = false;
  state.pickerMode = "search";
  state.pickerSourceProductId = null;
  state.productPickerSearch = "";
  state.expandedBatchProductIds = [];
  state.batchSearchByProductId = {};
}

export function closeProductPicker(ctx: PickerContext): void {
  cancelSearch(ctx);
  resetProductPicker(ctx);
  const pending = ctx.vars.pendingFocus;
  if (pending === null || pending === undefined || pending === "picker-search") {
    ctx.hooks.setPendingFocus(ctx.vars.pickerReturnFocus || "quick-product-search");
  }
  finish(ctx);
}

export function showAlternates(ctx: PickerContext, productId: number): void {
  const product = findProduct(ctx, productId);
  if (!product) return;
  const { state } = ctx;
  ctx.vars.pickerTargetLineId = null;
  state.showProductPicker = true;
  state.pickerMode = "alternates";
  state.pickerSourceProductId = product.id;
  state.productPickerSearch = "";
  collapseRows(ctx);
  state.notice = `Showing alternates for ${product.name}.`;
  ctx.hooks.setPendingFocus("picker-search");
  finish(ctx);
}

export function backToProductSearch(ctx: PickerContext): void {
  const { state } = ctx;
  ctx.vars.pickerTargetLineId = null;
  state.pickerMode = "search";
  state.pickerSourceProductId = null;
  state.productPickerSearch = state.rowSearchTerm;
  collapseRows(ctx);
  ctx.hooks.setPendingFocus("picker-search");
  finish(ctx);
}

export function editLineSerials(ctx: PickerContext, lineId: string): void {
  const { state, vars } = ctx;
  const line = state.cart.find((l) => l.lineId === lineId);
  const product = line ? findProduct(ctx, line.productId) : null;
  if (!line || !product || !isSerialTracked(product)) {
    ctx.hooks.showToast("The serial selection for this item is no longer available.", "warning");
    return;
  }
  cancelSearch(ctx);
  vars.pickerTargetLineId = line.lineId;
  vars.pickerReturnFocus = "row-search";
  state.showProductPicker = true;
  state.pickerMode = "search";
  state.pickerSourceProductId = null;
  state.productPickerSearch = product.name;
  state.expandedBatchProductIds = [product.id];
  state.batchSearchByProductId = { [String(product.id)]: "" };
  ctx.hooks.setPendingFocus({ kind: "batch-search", productId: product.id });
  finish(ctx);
}

export function toggleBatchRows(ctx: PickerContext, productId: number): void {
  const id = Number(productId);
  const open = ctx.state.expandedBatchProductIds;
  ctx.state.expandedBatchProductIds = open.includes(id) ? open.filter((p) => p !== id) : [...open, id];
  finish(ctx);
}

export function setBatchSearch(ctx: PickerContext, productId: number, text: string): void {
  const id = Number(productId);
  ctx.state.batchSearchByProductId = { ...ctx.state.batchSearchByProductId, [String(id)]: text };
  if (normalizeSearchText(text) !== "" && !ctx.state.expandedBatchProductIds.includes(id)) {
    ctx.state.expandedBatchProductIds = [...ctx.state.expandedBatchProductIds, id];
  }
  ctx.hooks.setPendingFocus({ kind: "batch-search", productId: id });
  finish(ctx);
}

/** Typing in the picker's own search field. */
export function setPickerSearch(ctx: PickerContext, text: string): void {
  ctx.state.productPickerSearch = text;
  if (!expandScannedSerial(ctx, text)) collapseRows(ctx);
  ctx.hooks.setPendingFocus("picker-search");
  finish(ctx);
}

export function togglePackSizes(ctx: PickerContext, productId: number): void {
  const set = ctx.vars.expandedPackSizeProducts;
  const id = Number(productId);
  if (set.has(id)) set.delete(id);
  else set.add(id);
  ctx.hooks.render();
}

export function focusQuickProductSearch(ctx: PickerContext): void {
  ctx.hooks.focusQuickProductSearch();
}

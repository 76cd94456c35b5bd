// Editing a posted invoice on the billing screen: the invoice is loaded into
// an idle bill tab (the bill that was active is stashed), changed with the
// usual billing tools and sent back; updating or cancelling brings the stashed
// bill back. The invoice keeps its prices, and what it sold is available to it.
import { isSerialTracked } from "../state/batches";
import { firstBillProblem } from "../state/billChecks";
import { normalizeStateCode } from "../state/gstStates";
import { roundMoney } from "../state/money";
import type { PostedInvoice, PostedInvoiceItem } from "../state/postedInvoice";
import { isActiveScope, markInvoiceListsStale } from "../state/scope";
import { computeCartTotals } from "../state/totals";
import type { CartLine, CatalogProduct, ProductBatch } from "../state/types";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { isConnected } from "./context";
import type { InvoiceCorrectionContext } from "./correctionContext";
import { showLoaded } from "./detail";
import { applyEditStock, releaseEditStock, serialUnitOf, type EditAllowance } from "./editStock";
import { ensureInvoiceCustomerListed, ensureInvoiceDoctorListed } from "./parties";
import { buildPostedInvoiceUpdate, paidAboveTotalRefusal } from "./updateBody";

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const lower = (value: unknown): string => text(value).toLowerCase();

function notify(ctx: InvoiceCorrectionContext, message: string, tone: "info" | "warning"): void {
  ctx.state.notice = message;
  ctx.hooks.showToast(message, tone);
}

function shownInvoice(ctx: InvoiceCorrectionContext): PostedInvoice | null {
  return (ctx.vars.activeInvoice as PostedInvoice | null) ?? null;
}

export function isEditingShownInvoice(ctx: InvoiceCorrectionContext): boolean {
  const shown = shownInvoice(ctx);
  return (
    ctx.vars.workspace === "sales" && shown !== null && ctx.vars.editingInvoiceId !== null && shown.id === Number(ctx.vars.editingInvoiceId)
  );
}

export function postedItemMatchesProduct(product: CatalogProduct, item: PostedInvoiceItem): boolean {
  if (product.id === item.product_id) return true;
  if (text(item.product_sku)) return lower(item.product_sku) === lower(product.sku);
  return lower(item.product_name) === lower(product.name);
}

export function findPostedItemProduct(catalog: readonly CatalogProduct[], item: PostedInvoiceItem): CatalogProduct | null {
  return catalog.find((p) => p.id === item.product_id) ?? catalog.find((p) => postedItemMatchesProduct(p, item)) ?? null;
}

function postedBatch(product: CatalogProduct | null, item: PostedInvoiceItem): ProductBatch | null {
  if (!product) return null;
  const no = text(item.batch_no);
  const expiry = text(item.expiry_date);
  return (product.batches ?? []).find((b) => text(b.batchNo) === no && text(b.expiryDate) === expiry) ?? null;
}

const packOf = (item: PostedInvoiceItem, product: CatalogProduct | null): number =>
  Math.max(1, Number(item.pack_qty) || Number(product?.packQty) || 1);

/** The serial units the server names for an item: ids with their numbers, in order. */
function itemUnits(item: PostedInvoiceItem): { ids: number[]; numbers: string[] } {
  const ids = Array.isArray(item.serial_unit_ids) ? item.serial_unit_ids : [];
  const numbers = Array.isArray(item.serial_numbers) ? item.serial_numbers : [];
  return { ids, numbers };
}

export function postedItemToCartLine(
  catalog: readonly CatalogProduct[],
  invoice: PostedInvoice,
  item: PostedInvoiceItem,
  index: number,
  newId: () => string,
): CartLine {
  const product = findPostedItemProduct(catalog, item);
  const batch = postedBatch(product, item);
  const quantity = Math.max(1, Number(item.quantity) || 1);
  const { ids, numbers } = itemUnits(item);
  return {
    lineId: text(item.row_id) || newId(),
    productId: product?.id ?? item.product_id,
    productName: text(item.product_name) || product?.name || "Posted invoice item",
    rackNo: text(item.rack_no) || product?.rackNo || "",
    packQty: packOf(item, product),
    unitLabel: text(item.unit) || product?.unitLabel || "Unit",
    isLoose: typeof item.is_loose === "boolean" ? item.is_loose : Boolean(product?.isLoose),
    rxRequired: typeof item.rx_required === "boolean" ? item.rx_required : Boolean(product?.rxRequired),
    batchId: batch ? batch.id : `posted-${invoice.id}-${product?.id ?? item.product_id}-${index}`,
    batchNo: text(item.batch_no) || batch?.batchNo || "",
    expiryDate: text(item.expiry_date) || batch?.expiryDate || "",
    quantity,
    mrp: Number(item.mrp) || Number(batch?.mrp) || 0,
    rate: roundMoney(Number(item.price) || 0),
    gstRate: Number(item.gst_percent) || Number(product?.gstRate) || 0,
    // What this invoice sold is available to it again.
    maxQty: Math.max(1, (Number(batch?.availableQty) || 0) + quantity),
    itemDiscountType: item.item_discount_type === "amount" ? "amount" : "percent",
    itemDiscountValue: Number(item.item_discount_value) || 0,
    allocationMode: item.use_manual_batch ? "manual" : "fifo",
    fifoGroupId: item.fifo_group_id ?? null,
    isFifoSplit: Boolean(item.is_fifo_split),
    serialUnitId: ids[0] ?? null,
    serialNumber: numbers[0] ?? "",
    serialUnitIds: [...ids],
    serialNumbers: [...numbers],
  };
}

/**
 * Why the invoice cannot be edited on this register, or null: a serial line
 * must come with its units (the edit keeps them and sends them back).
 */
export function serialEditRefusal(catalog: readonly CatalogProduct[], invoice: PostedInvoice): string | null {
  for (const item of invoice.items) {
    const product = findPostedItemProduct(catalog, item);
    const { ids, numbers } = itemUnits(item);
    const serial = (product !== null && isSerialTracked(product)) || ids.length > 0 || numbers.length > 0;
    if (!serial) continue;
    const name = text(item.product_name) || product?.name || "a serial-numbered item";
    const required = Math.max(1, Math.floor(Number(item.quantity) || 0)) * packOf(item, product);
    if (ids.length !== required || numbers.length !== required) {
      return `${invoice.invoice_no} cannot be edited on this register because the server did not send the serial numbers of ${name}. Edit it in the web application.`;
    }
    if (!product) return `${invoice.invoice_no} cannot be edited on this register because ${name} is not in its catalog.`;
  }
  return null;
}

/** What the invoice sold, by batch and by serial unit, as its lines took it. */
function allowanceOf(invoice: PostedInvoice, lines: readonly CartLine[], catalog: readonly CatalogProduct[]): EditAllowance {
  const allowance: EditAllowance = { batches: [], units: [] };
  invoice.items.forEach((item, index) => {
    const line = lines[index];
    const product = findPostedItemProduct(catalog, item);
    if (!line || !product) return;
    const batch = postedBatch(product, item);
    if (batch) allowance.batches.push({ productId: product.id, batchId: String(batch.id), quantity: line.quantity });
    const row = Number(batch?.id) || Number(item.inventory_id) || 0;
    line.serialUnitIds.forEach((id, k) => {
      allowance.units.push({ productId: product.id, unit: serialUnitOf(id, line.serialNumbers[k] ?? String(id), row) });
    });
  });
  return allowance;
}

export function loadPostedInvoiceIntoBill(ctx: InvoiceCorrectionContext, invoice: PostedInvoice): void {
  const { state, vars, fix } = ctx;
  ensureInvoiceCustomerListed(state, invoice);
  ensureInvoiceDoctorListed(state, invoice);
  fix.applyEmptyBill();
  state.checkoutSummary = null;
  state.lastInvoiceRef = invoice.invoice_no;
  state.selectedPaymentMode = text(invoice.payment_mode_label) || text(invoice.payment_method) || null;
  state.selectedCustomerId = invoice.customer?.id ?? null;
  state.customerName = text(invoice.customer?.phone) || text(invoice.customer?.name);
  state.placeOfSupply = normalizeStateCode(invoice.place_of_supply) || state.supplierStateCode;
  vars.placeOfSupplyEditing = false;
  state.selectedDoctorId = typeof invoice.doctor_id === "number" && invoice.doctor_id !== 0 ? invoice.doctor_id : null;
  state.patientName = text(invoice.patient_name);
  state.doctorName = text(invoice.doctor_name);
  const dc = invoice.discount_context;
  state.overallDiscountType = dc.overall_discount_type === "amount" ? "amount" : "percent";
  state.overallDiscountValue = Number(dc.overall_discount_value) || 0;
  state.loyaltyRedeemPoints = Math.max(0, Number(dc.loyalty_redeem_points) || 0);
  const lines = invoice.items.map((item, index) => postedItemToCartLine(state.catalog, invoice, item, index, () => fix.newKey()));
  for (const line of lines) {
    line.itemDiscountValue = fix.clampLineDiscount(line.itemDiscountValue, line.itemDiscountType, roundMoney(line.quantity * line.rate));
  }
  state.cart = lines;
  state.overallDiscountValue = fix.clampBillDiscount(state.overallDiscountValue);
  ctx.editStock.allowance = allowanceOf(invoice, lines, state.catalog);
  state.catalog = applyEditStock(ctx.editStock, state.catalog);
  fix.resetBillScreen();
  vars.customerSearchOpen = state.selectedCustomerId === null;
  vars.doctorSearchOpen = state.selectedDoctorId === null;
}

/** Puts the edit's allowance onto a catalog just rebuilt; nothing when no edit runs. */
export function reapplyEditStock(ctx: InvoiceCorrectionContext): void {
  ctx.state.catalog = applyEditStock(ctx.editStock, ctx.state.catalog);
}

/** Ends the edit's allowance; called whenever the edit ends, however it ends. */
export function releaseInvoiceEditStock(ctx: InvoiceCorrectionContext): void {
  if (ctx.editStock.allowance) ctx.state.catalog = releaseEditStock(ctx.editStock, ctx.state.catalog);
}

export async function startPostedInvoiceEdit(ctx: InvoiceCorrectionContext): Promise<void> {
  const { vars, hooks, fix } = ctx;
  const invoice = shownInvoice(ctx);
  if (!invoice) return;
  if (!invoice.can_edit) {
    notify(ctx, invoice.edit_tooltip || "This invoice cannot be edited under the current tenant settings.", "warning");
    hooks.render();
    return;
  }
  if (!ctx.session() || !isConnected(ctx)) {
    notify(ctx, "Reconnect to the tenant before editing a posted invoice.", "warning");
    hooks.render();
    return;
  }
  if (isEditingShownInvoice(ctx)) {
    notify(ctx, `Invoice ${invoice.invoice_no} is already open for editing.`, "info");
    hooks.render();
    return;
  }
  const refusal = serialEditRefusal(ctx.state.catalog, invoice);
  if (refusal) {
    notify(ctx, refusal, "warning");
    hooks.render();
    return;
  }
  const scope = vars.operationalScope;
  if (!(await fix.ensureIdleBillTab())) return;
  // A load that landed meanwhile may have brought a newer copy of the same invoice: that one is edited.
  const current = shownInvoice(ctx);
  if (!isActiveScope(vars, scope) || current?.id !== invoice.id) return;
  // A load of an invoice still on its way has nothing more to show: the edit is on screen now.
  ctx.detail.seq += 1;
  vars.invoiceLookupBusy = false;
  vars.workspace = "sales";
  fix.closeMenus();
  fix.stashActiveBill();
  hooks.setActivePostedInvoice(current, "sales-search");
  loadPostedInvoiceIntoBill(ctx, current);
  vars.editingInvoiceId = current.id;
  hooks.setPendingFocus(null);
  notify(ctx, `Editing ${current.invoice_no}. Review the changes and update the invoice when ready.`, "info");
  hooks.render();
}

export function cancelPostedInvoiceEdit(ctx: InvoiceCorrectionContext): void {
  const { vars, hooks } = ctx;
  if (!isEditingShownInvoice(ctx) || vars.invoiceLookupBusy) return;
  const invoice = shownInvoice(ctx);
  ctx.fix.restoreStashedBill();
  vars.activeInvoiceSource = "sales-search";
  notify(ctx, `Invoice edit cancelled for ${invoice?.invoice_no || "the posted invoice"}.`, "info");
  hooks.render();
}

const updateBlockers = {
  emptyCart: "Add at least one confirmed item before updating this invoice.",
  noCustomer: "Customer is required before updating this invoice.",
  noPlaceOfSupply: "Select the place of supply before checkout.",
  noPatient: "Patient name is required before updating this invoice.",
  noDoctor: "Doctor name is required before updating RX items.",
};

/** The same write retried goes with the same key; a changed bill is a new write. */
function updateKey(ctx: InvoiceCorrectionContext, scope: string, invoiceId: number, body: string): string {
  const last = ctx.keys.update;
  if (last && last.scope === scope && last.invoiceId === invoiceId && last.body === body) return last.key;
  const key = ctx.fix.newKey();
  ctx.keys.update = { scope, invoiceId, body, key };
  return key;
}

export async function updatePostedInvoice(ctx: InvoiceCorrectionContext): Promise<void> {
  const { state, vars, hooks, fix } = ctx;
  const session = ctx.session();
  const invoice = shownInvoice(ctx);
  if (!session || !invoice || !isEditingShownInvoice(ctx) || vars.invoiceLookupBusy) return;
  if (state.connection === "suspended") {
    hooks.showToast("Invoice changes are unavailable while this tenant is suspended.", "warning");
    hooks.render();
    return;
  }
  const blocker = firstBillProblem(state, () => fix.validateCartSerials(), updateBlockers);
  if (blocker) {
    notify(ctx, blocker, "warning");
    hooks.render();
    return;
  }
  const totals = computeCartTotals(state);
  const refusal = paidAboveTotalRefusal(invoice, totals);
  if (refusal) {
    notify(ctx, refusal, "warning");
    hooks.render();
    return;
  }
  const scope = vars.operationalScope;
  vars.invoiceLookupBusy = true;
  state.notice = `Updating ${invoice.invoice_no}...`;
  hooks.render();
  try {
    const body = buildPostedInvoiceUpdate(invoice, totals, state, { storeId: fix.selectedStoreId(), now: hooks.now() });
    const bodyText = JSON.stringify(body);
    const updated = await ctx.client.updateInvoice(session, invoice.id, body, updateKey(ctx, scope ?? "", invoice.id, bodyText));
    if (!isActiveScope(vars, scope)) return;
    ctx.keys.update = null;
    fix.restoreStashedBill();
    ctx.detail.seq += 1;
    showLoaded(ctx, updated, "sales-search");
    markInvoiceListsStale(vars);
    notify(ctx, `Invoice ${updated.invoice_no} updated successfully.`, "info");
    if (vars.bootstrapPayload?.selected_store) {
      void fix.syncMasterData().catch((error: unknown) => console.error("Desktop master data refresh failed after invoice update", error));
    }
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    console.error("Desktop invoice update failed", error);
    notify(ctx, isDesktopTenantSessionError(error) ? error.message : "The posted invoice could not be updated right now.", "warning");
  } finally {
    if (isActiveScope(vars, scope)) {
      vars.invoiceLookupBusy = false;
      hooks.render();
    }
  }
}

// Rows of the bill table: cart lines, the row search row and the rows of a
// posted invoice under review.
import { isBatchTracked, isPharmacyMode, isSerialTracked, productStockQuantity } from "../../state/batches";
import { formatExpiry } from "../../state/dates";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, formatMoneyInput, formatTrimmedNumber, lineDisplayAmount, priceExcludingGst, toFiniteNumber } from "../../state/money";
import { allowsItemDiscount } from "../../state/totals";
import type { CartLine, CartTotals, CatalogProduct } from "../../state/types";
import { findBatch, isFifoGroupLine } from "../cartLines";
import { groupDiscount } from "../fifo";
import { currentReservedSerialIds } from "../serials";
import type { SalesViewContext } from "./context";

// Clipping a box gives it a paint layer of its own, and the web engine walks
// every layer on the page after each keystroke in a bill's field (hundreds on
// a long bill). Only texts long enough to overflow their box are clipped, with
// the whole text as the tooltip; a shorter one that still does not fit wraps.
const BADGE_FITS = 24;
const BATCH_FITS = 8;

function badge(text: string, extra = ""): SafeHtml {
  const clip = text.length > BADGE_FITS ? " pos-line-badge--clip" : "";
  return html`<span class="pos-line-badge${extra}${clip}" title="${text}">${text}</span>`;
}

function batchClass(text: string): string {
  return text.length > BATCH_FITS ? "pos-cell-batch pos-cell-batch--clip" : "pos-cell-batch";
}

function kindLabel(line: { allocationMode?: string; isFifoSplit?: boolean }): string {
  if (line.isFifoSplit) return "FIFO Split";
  return line.allocationMode === "fifo" ? "FIFO" : "Manual Batch";
}

function serialBadge(line: CartLine, expanded: boolean): SafeHtml {
  const numbers = line.serialNumbers.length > 0 ? line.serialNumbers : line.serialNumber ? [line.serialNumber] : [];
  if (numbers.length === 0) return emptyHtml;
  const shown = expanded ? numbers : numbers.slice(0, 3);
  const more = numbers.length - 3;
  const toggle =
    more > 0
      ? html` <button type="button" class="pos-link-button" data-action="toggle-line-serials" data-line-id="${line.lineId}">${expanded ? "Show less" : `+${more} more`}</button>`
      : emptyHtml;
  return html`<span class="pos-line-badge pos-line-badge--serial" title="${numbers.join(", ")}">${numbers.length === 1 ? "Serial" : "Serials"}: ${shown.join(", ")}${toggle}</span>`;
}

interface RowEnv {
  ctx: SalesViewContext;
  totals: CartTotals;
  pharmacy: boolean;
  complete: boolean;
  itemDiscount: boolean;
  reserved: ReadonlySet<number>;
  byId: ReadonlyMap<number, CatalogProduct>;
  /** A FIFO group's amount discount as the cashier typed it, by group id. */
  groupAmounts: Map<string, number>;
}

function productCell(env: RowEnv, line: CartLine, product: CatalogProduct | null): SafeHtml {
  const serial = product ? isSerialTracked(product) : line.serialUnitIds.length > 0;
  const batchTracked = product ? isBatchTracked(product) : Boolean(line.batchNo);
  const kind = serial ? "Serial Tracked" : batchTracked ? kindLabel(line) : "Standard Stock";
  const rack = (line.rackNo || product?.rackNo || "").trim();
  const row = product ? findBatch(product, line.batchId) : null;
  let available: SafeHtml = emptyHtml;
  if (serial && product) {
    const units = product.musical?.availableSerialUnits ?? [];
    available = badge(`Available Serials ${units.filter((u) => !env.reserved.has(Number(u.id))).length}`);
  } else if (row) {
    available = badge(`${batchTracked ? "Batch Available" : "Available Stock"} ${toFiniteNumber(row.availableQty)}`);
  }
  const edit =
    serial && line.serialUnitIds.length > 0 && !env.complete
      ? html`<button type="button" class="pos-icon-button pos-line-edit" data-action="edit-line-serials" data-line-id="${line.lineId}" title="Edit selected serial numbers">&#9998;</button>`
      : emptyHtml;
  return html`<div class="pos-line-product">
    <strong class="pos-line-name" title="${line.productName}">${line.productName}</strong>
    <div class="pos-line-badges">${badge(kind, " pos-line-badge--kind")}${rack ? badge(`Rack ${rack}`) : emptyHtml}${serial ? badge(`Inv #${line.batchId}`) : emptyHtml}${product ? badge(`Total Stock ${productStockQuantity(product)}`) : emptyHtml}${serialBadge(line, env.ctx.vars.expandedLineSerials.has(line.lineId))}${edit}${available}${badge(`${line.packQty} ${line.unitLabel} / pack`)}${line.isLoose ? badge("Loose Allowed") : emptyHtml}</div>
  </div>`;
}

function cartRow(env: RowEnv, line: CartLine, index: number): SafeHtml {
  const { ctx, complete } = env;
  const state = ctx.state;
  const product = env.byId.get(Number(line.productId)) ?? null;
  const serial = line.serialUnitIds.length > 0 || (product ? isSerialTracked(product) : false);
  const batchTracked = product ? isBatchTracked(product) : Boolean(line.batchNo);
  const qtyDisabled = complete || line.isFifoSplit || serial;
  const maxAttr = line.allocationMode === "manual" && !serial && line.maxQty > 0 ? html` max="${line.maxQty}"` : emptyHtml;
  const breakdown = env.totals.lineBreakdownById[line.lineId];
  const amount = breakdown ? lineDisplayAmount(breakdown.taxableAmount, breakdown.lineTotal, state.posPricesIncludeGst) : 0;
  const off = complete ? html` disabled` : emptyHtml;
  // Every line of a FIFO group shows the group's one figure, not its own share of it.
  const discountShown = env.groupAmounts.get(line.fifoGroupId ?? "") ?? line.itemDiscountValue;
  const disc = env.itemDiscount
    ? html`<form class="pos-field-scope"><div class="pos-disc"><input class="pos-disc__value" type="text" inputmode="decimal" value="${formatMoneyInput(discountShown)}" title="Maximum ${state.posMaxDiscountPercent}%" data-item-discount-value="${line.lineId}"${off} /><select class="pos-disc__type" data-item-discount-type="${line.lineId}"${off}><option value="percent"${line.itemDiscountType !== "amount" ? html` selected` : emptyHtml}>%</option><option value="amount"${line.itemDiscountType === "amount" ? html` selected` : emptyHtml}>RS</option></select></div></form>`
    : html`-`;
  const exGst =
    state.posPricesIncludeGst && line.gstRate > 0 ? html`<small class="pos-rate-note">Ex GST ${formatMoney(priceExcludingGst(line.rate, line.gstRate))}</small>` : emptyHtml;
  const remove = complete
    ? html`<span class="pos-pill">locked</span>`
    : line.isFifoSplit
      ? html`<span class="pos-pill">auto</span>`
      : html`<button type="button" class="pos-icon-button pos-remove-button" data-action="remove-line" data-line-id="${line.lineId}" title="Remove line">&times;</button>`;
  const pharmacyCells = env.pharmacy
    ? html`<td class="${batchClass(batchTracked ? line.batchNo : "")}" title="${batchTracked ? line.batchNo : ""}">${batchTracked ? line.batchNo || "-" : "-"}</td><td class="pos-cell-exp">${batchTracked ? formatExpiry(line.expiryDate) : "-"}</td>`
    : emptyHtml;
  return html`<tr class="pos-line${line.isFifoSplit ? " pos-line--split" : ""}" data-line-row="${line.lineId}">
    <td class="pos-cell-sno">${index + 1}</td>
    <td class="pos-cell-product">${productCell(env, line, product)}</td>
    ${pharmacyCells}
    <td class="pos-cell-qty"><form class="pos-field-scope"><input class="pos-qty-input" type="number" min="1"${maxAttr} step="1" value="${line.quantity}" data-qty-input="${line.lineId}"${qtyDisabled ? html` disabled` : emptyHtml} /></form></td>
    <td class="pos-cell-money">${line.mrp > 0 ? formatMoney(line.mrp) : "-"}</td>
    <td class="pos-cell-disc">${disc}</td>
    <td class="pos-cell-money">${formatMoney(line.rate)}${exGst}</td>
    <td class="pos-cell-gst">${Math.round(toFiniteNumber(line.gstRate))}%</td>
    <td class="pos-cell-amount">${formatMoney(amount)}</td>
    <td class="pos-cell-remove">${remove}</td>
  </tr>`;
}

export function showsPharmacyColumns(ctx: SalesViewContext): boolean {
  return isPharmacyMode(ctx.state.tenantIndustry, ctx.state.catalog);
}

const catalogIndex = new WeakMap<readonly CatalogProduct[], Map<number, CatalogProduct>>();

/** Products by id, kept per catalog list and rebuilt when the list changed length. */
function productIndex(catalog: readonly CatalogProduct[]): Map<number, CatalogProduct> {
  const known = catalogIndex.get(catalog);
  if (known && known.size === catalog.length) return known;
  const byId = new Map<number, CatalogProduct>();
  for (const product of catalog) byId.set(product.id, product);
  catalogIndex.set(catalog, byId);
  return byId;
}

function fifoGroupAmounts(cart: readonly CartLine[]): Map<string, number> {
  const groups = new Map<string, CartLine[]>();
  for (const line of cart) {
    if (!isFifoGroupLine(line)) continue;
    const lines = groups.get(line.fifoGroupId) ?? [];
    lines.push(line);
    groups.set(line.fifoGroupId, lines);
  }
  const amounts = new Map<string, number>();
  for (const [id, lines] of groups) {
    const discount = groupDiscount(lines);
    if (discount.type === "amount") amounts.set(id, discount.value);
  }
  return amounts;
}

const noProducts: ReadonlyMap<number, CatalogProduct> = new Map();

/** The cart's rows, one fragment per line. */
export function cartLineRows(ctx: SalesViewContext, totals: CartTotals): SafeHtml[] {
  // An empty bill looks nothing up: a fresh large catalog is not indexed for it.
  const byId = ctx.state.cart.length === 0 ? noProducts : productIndex(ctx.state.catalog);
  const env: RowEnv = {
    ctx,
    totals,
    pharmacy: showsPharmacyColumns(ctx),
    complete: ctx.isActiveBillComplete(),
    itemDiscount: allowsItemDiscount(ctx.state),
    reserved: ctx.state.cart.some((line) => line.serialUnitIds.length > 0) ? currentReservedSerialIds(ctx.billing) : new Set<number>(),
    byId,
    groupAmounts: fifoGroupAmounts(ctx.state.cart),
  };
  return ctx.state.cart.map((line, index) => cartRow(env, line, index));
}

export function renderRowSearchRow(ctx: SalesViewContext): SafeHtml {
  const dash = html`<td class="pos-cell-placeholder">-</td>`;
  return html`<tr class="pos-line pos-line--search">
    <td class="pos-cell-sno">${ctx.state.cart.length + 1}</td>
    <td class="pos-cell-product"><input class="pos-text-input pos-row-search" type="text" autocomplete="off" spellcheck="false" placeholder="Search or scan a product" value="${ctx.state.rowSearchTerm}" data-row-search-input="true" data-focus-key="row-search" /></td>
    ${showsPharmacyColumns(ctx) ? html`${dash}${dash}` : emptyHtml}${dash}${dash}${dash}${dash}${dash}${dash}
    <td class="pos-cell-remove"><button type="button" class="pos-icon-button pos-add-button" data-action="open-row-search-picker" title="Open product search">+</button></td>
  </tr>`;
}

type PostedItem = Record<string, unknown>;

function str(value: unknown): string {
  return value === null || value === undefined ? "" : String(value).trim();
}

/** The rows of the posted invoice under review, one fragment per item. */
export function postedInvoiceLineRows(ctx: SalesViewContext): SafeHtml[] {
  const invoice = ctx.vars.activeInvoice as { items?: unknown } | null;
  const items = Array.isArray(invoice?.items) ? (invoice.items as PostedItem[]) : [];
  const pharmacy = showsPharmacyColumns(ctx);
  return items.map((item, index) => {
    const batchNo = str(item.batch_no);
    const kind = item.is_fifo_split ? "FIFO Split" : batchNo === "" ? "Standard Stock" : item.use_manual_batch ? "Manual Batch" : "FIFO";
    const rack = str(item.rack_no);
    const unit = str(item.unit) || "pcs";
    const pack = Math.max(1, Math.trunc(toFiniteNumber(item.pack_qty, 1)) || 1);
    const rate = toFiniteNumber(item.price);
    const gst = toFiniteNumber(item.gst_percent);
    const amount = lineDisplayAmount(toFiniteNumber(item.taxable_amount), toFiniteNumber(item.line_total), ctx.state.posPricesIncludeGst);
    return html`<tr class="pos-line pos-line--posted">
      <td class="pos-cell-sno">${index + 1}</td>
      <td class="pos-cell-product"><div class="pos-line-product"><strong class="pos-line-name">${str(item.product_name)}</strong>
        <div class="pos-line-badges">${badge(kind, " pos-line-badge--kind")}${badge("Billed")}${rack ? badge(`Rack ${rack}`) : emptyHtml}${badge(`${pack} ${unit} / pack`)}${item.is_loose ? badge("Loose Allowed") : emptyHtml}</div></div></td>
      ${pharmacy ? html`<td class="${batchClass(batchNo)}">${batchNo || "-"}</td><td class="pos-cell-exp">${batchNo ? formatExpiry(item.expiry_date) : "-"}</td>` : emptyHtml}
      <td class="pos-cell-qty">${formatTrimmedNumber(toFiniteNumber(item.quantity))}</td>
      <td class="pos-cell-money">${toFiniteNumber(item.mrp) > 0 ? formatMoney(toFiniteNumber(item.mrp)) : "-"}</td>
      <td class="pos-cell-disc">-</td>
      <td class="pos-cell-money">${formatMoney(rate)}</td>
      <td class="pos-cell-gst">${Math.round(gst)}%</td>
      <td class="pos-cell-amount">${formatMoney(amount)}</td>
      <td class="pos-cell-remove"><span class="pos-pill">locked</span></td>
    </tr>`;
  });
}

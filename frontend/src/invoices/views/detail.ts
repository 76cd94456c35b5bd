// The detail pane of the invoices workspace: a posted invoice from the server,
// or a local sale from this device's queue.
import { formatDateTime, formatDisplayDate, formatExpiry } from "../../state/dates";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, formatTrimmedNumber, lineDisplayAmount, toFiniteNumber } from "../../state/money";
import type { PostedInvoice, PostedInvoiceItem } from "../../state/postedInvoice";
import { normalizeStateCode } from "../../state/gstStates";
import type { CompletedSale, CompletedSaleLine, PaymentEntry } from "../../state/types";
import { postedInvoicePdfUrl, postedInvoicePrintUrl } from "../../printing/urls";
import { renderDownloadLink, renderPrintLink } from "../../printing/links";
import { WALK_IN } from "../entries";
import { localInvoiceSyncMessage } from "../list";
import { gstSplit } from "../localRebuild";
import { isLocalEntry, type InvoiceListEntry, type LocalInvoiceEntry } from "../types";
import type { InvoiceViewContext } from "./context";

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : value === null || value === undefined ? "" : String(value));
const num = (value: unknown): number => toFiniteNumber(value);

const idOf = (value: unknown): number | null => {
  const id = Number((value as { id?: unknown } | null)?.id);
  return Number.isFinite(id) ? id : null;
};

function discountText(type: unknown, value: unknown): string {
  const v = num(value);
  if (v === 0) return "-";
  return type === "amount" ? formatMoney(v) : `${formatTrimmedNumber(v)}%`;
}

const pointsText = (points: number): string => `${formatTrimmedNumber(points)} ${points === 1 ? "pt" : "pts"}`;

function cell(label: string, value: SafeHtml | string, sub?: string): SafeHtml {
  return html`<div class="desktop-invoice-fact"><span class="desktop-invoice-fact__label">${label}</span><strong class="desktop-invoice-fact__value">${value}</strong>${
    sub ? html`<span class="desktop-invoice-fact__sub">${sub}</span>` : emptyHtml
  }</div>`;
}

function totalRow(label: string, amount: number, note?: string, strong = false): SafeHtml {
  return html`<div class="desktop-invoice-total${strong ? " is-strong" : ""}"><span>${label}${note ? html` <small>${note}</small>` : emptyHtml}</span><strong>${formatMoney(amount)}</strong></div>`;
}

/** The GST split under the tax: CGST and SGST within the state, IGST across states. */
function gstRows(inter: boolean, cgst: number, sgst: number, igst: number): SafeHtml {
  return inter
    ? totalRow("IGST", igst)
    : html`${totalRow("CGST", cgst)}${totalRow("SGST", sgst)}`;
}

function statusPill(label: string, tone: string, title?: string): SafeHtml {
  const t = tone === "danger" || tone === "success" || tone === "warning" ? tone : "warning";
  return html`<span class="desktop-invoice-status desktop-invoice-status--${t}"${title ? html` title="${title}"` : emptyHtml}>${label}</span>`;
}

export function renderStatusPill(ctx: InvoiceViewContext, entry: InvoiceListEntry): SafeHtml {
  const needsReason = entry.statusLabel === "Sync Failed" || Boolean(entry.localSyncError);
  return statusPill(entry.statusLabel || "-", entry.statusTone, needsReason ? localInvoiceSyncMessage(entry, ctx.vars.alertFeed) : undefined);
}

function card(title: string, body: SafeHtml | string, after: SafeHtml = emptyHtml): SafeHtml {
  return html`<div class="desktop-invoice-empty"><strong>${title}</strong><p>${body}</p>${after}</div>`;
}

// ---- Posted invoice ----

function postedItemRow(ctx: InvoiceViewContext, item: PostedInvoiceItem, index: number, batches: boolean): SafeHtml {
  const amount = lineDisplayAmount(item.taxable_amount, item.line_total, ctx.state.posPricesIncludeGst);
  const serials = item.serial_numbers?.length ? html`<span class="desktop-invoice-item__meta">Serial: ${item.serial_numbers.join(", ")}</span>` : emptyHtml;
  return html`<tr>
    <td>${index + 1}</td>
    <td><strong>${item.product_name || "-"}</strong>${serials}</td>
    ${batches ? html`<td>${item.batch_no || "-"}</td><td>${item.batch_no || item.expiry_date ? formatExpiry(item.expiry_date) : "-"}</td>` : emptyHtml}
    <td>${formatTrimmedNumber(item.quantity)}</td>
    <td>${item.mrp > 0 ? formatMoney(item.mrp) : "-"}</td>
    <td>${discountText(item.item_discount_type, item.item_discount_value)}</td>
    <td>${formatMoney(item.price)}</td>
    <td>${Math.round(item.gst_percent)}%</td>
    <td class="desktop-invoice-table__amount">${formatMoney(amount)}</td>
  </tr>`;
}

function itemTable(batches: boolean, rows: SafeHtml, empty?: string): SafeHtml {
  const columns = batches ? 10 : 8;
  return html`<div class="desktop-invoice-section"><h3 class="desktop-invoice-section__title">Item Summary</h3>
    <div class="desktop-invoice-table-scroll"><table class="desktop-invoice-table">
      <thead><tr><th>S.No</th><th>Name</th>${batches ? html`<th>Batch</th><th>Expiry</th>` : emptyHtml}<th>Qty</th><th>MRP</th><th>Disc</th><th>Rate</th><th>GST</th><th>Amount</th></tr></thead>
      <tbody>${empty ? html`<tr><td colspan="${columns}" class="desktop-invoice-table__empty">${empty}</td></tr>` : rows}</tbody>
    </table></div></div>`;
}

function postedHead(ctx: InvoiceViewContext, invoice: PostedInvoice): SafeHtml {
  const nav = invoice.navigation;
  const perms = ctx.vars.userPermissions;
  const lc = ctx.links();
  const printUrl = postedInvoicePrintUrl(invoice.id, lc.baseUrl);
  const pdfUrl = postedInvoicePdfUrl(invoice.id, lc.baseUrl);
  const ret = invoice.sales_return;
  const link = "desktop-invoice-action";
  return html`<div class="desktop-invoice-detail__head">
    <div class="desktop-invoice-detail__titles"><h2>${invoice.invoice_no}</h2><p>${invoice.posted_at_label || formatDateTime(invoice.posted_at)}</p></div>
    <div class="desktop-invoice-detail__actions">
      <button type="button" class="${link}" data-action="previous-invoice" title="${nav.previous_invoice_no || "No earlier invoice"}"${nav.previous_id === null ? html` disabled` : emptyHtml}>Previous</button>
      <button type="button" class="${link}" data-action="next-invoice" title="${nav.next_invoice_no || "No later invoice"}"${nav.next_id === null ? html` disabled` : emptyHtml}>Next</button>
      ${invoice.can_void && perms.salesVoid ? html`<button type="button" class="${link} is-danger" data-action="void-posted-invoice"${ctx.vars.invoiceCorrectionBusy ? html` disabled` : emptyHtml}>Void Invoice</button>` : emptyHtml}
      ${invoice.can_edit && invoice.edit_path ? html`<button type="button" class="${link}" data-action="open-active-invoice-edit" title="${invoice.edit_tooltip}">Edit</button>` : emptyHtml}
      ${printUrl ? renderPrintLink(lc, printUrl, link, "Print") : emptyHtml}
      <button type="button" class="${link}" data-action="preview-invoice" data-invoice-id="${invoice.id}" data-invoice-no="${invoice.invoice_no}" title="Preview invoice before printing">Preview</button>
      ${pdfUrl ? renderDownloadLink(lc, pdfUrl, link, "Download") : emptyHtml}
      ${ret.show_action ? html`<button type="button" class="${link}" data-action="open-active-sales-return" title="${ret.tooltip}"${ret.can_create ? emptyHtml : html` disabled`}>Return</button>` : emptyHtml}
    </div>
  </div>`;
}

/** A readable time when the server sent one, else its text as sent. */
function receivedOn(value: string): string {
  if (!value) return "-";
  const shown = formatDateTime(value);
  return shown === "-" ? value : shown;
}

function paymentActivity(invoice: PostedInvoice): SafeHtml {
  const payments = invoice.payments ?? [];
  if (!payments.length) return emptyHtml;
  return html`<div class="desktop-invoice-section"><h3 class="desktop-invoice-section__title">Payment Activity</h3>
    <div class="desktop-invoice-table-scroll"><table class="desktop-invoice-table">
      <thead><tr><th>Source</th><th>Method</th><th>Amount</th><th>Tendered</th><th>Change</th><th>Received On</th><th>Reference</th></tr></thead>
      <tbody>${payments.map(
        (p) => html`<tr><td>${p.source === "repayment" ? "Repayment" : "Checkout"}</td><td>${p.payment_mode || "-"}</td><td>${formatMoney(p.amount)}</td><td>${formatMoney(p.tendered_amount)}</td><td>${formatMoney(p.change_amount)}</td><td>${receivedOn(p.received_at)}</td><td>${p.reference_no || "-"}</td></tr>`,
      )}</tbody>
    </table></div></div>`;
}

export function renderPostedDetail(ctx: InvoiceViewContext, invoice: PostedInvoice, entry: InvoiceListEntry | null): SafeHtml {
  const batches = ctx.showsBatchColumns();
  const pharmacy = ctx.state.tenantIndustry === "pharmacy";
  const ret = invoice.sales_return;
  const dc = invoice.discount_context;
  const overall = discountText(dc.overall_discount_type, dc.overall_discount_value);
  const redeemed = Math.max(invoice.loyalty_points_redeemed, dc.loyalty_redeem_points);
  const loyaltyAmount = invoice.loyalty_discount_amount || dc.loyalty_discount_amount;
  const customerName = text(invoice.customer?.name) || text(entry?.customerName) || WALK_IN;
  const customerPhone = text(invoice.customer?.phone) || text(entry?.customerPhone) || "-";
  const voided = invoice.status === "voided";
  return html`<article class="desktop-invoice-detail__body" data-invoice-detail="posted">
    ${postedHead(ctx, invoice)}
    ${voided ? html`<p class="desktop-invoice-note is-danger">Voided${invoice.voided_at ? ` on ${formatDateTime(invoice.voided_at)}` : ""}${invoice.void_reason ? `: ${invoice.void_reason}` : ""}</p>` : emptyHtml}
    <div class="desktop-invoice-facts">
      ${cell("Invoice", invoice.invoice_no, invoice.payment_mode_label || "-")}
      ${cell("Sale Date", invoice.sale_date ? formatDisplayDate(invoice.sale_date) : "-")}
      ${cell("Invoiced On", invoice.posted_at_label || formatDateTime(invoice.posted_at))}
      ${cell("Customer", customerName, customerPhone)}
      ${pharmacy ? html`${cell("Patient", invoice.patient_name || "-")}${cell("Doctor", invoice.doctor_name || "-")}` : emptyHtml}
      ${cell(
        "Sales Return",
        ret.latest_return_no
          ? html`<button type="button" class="pos-link-button" data-action="open-existing-sales-return">${ret.latest_return_no}</button>`
          : "No Return",
      )}
      ${cell("Items", invoice.item_summary || "-")}
    </div>
    ${itemTable(batches, html`${invoice.items.map((item, i) => postedItemRow(ctx, item, i, batches))}`, invoice.items.length ? undefined : "No item details were sent for this invoice.")}
    ${paymentActivity(invoice)}
    <div class="desktop-invoice-footer">
      <div class="desktop-invoice-footer__notes">
        <p><span>Overall Discount</span> <strong>${overall}</strong></p>
        <p><span>Loyalty Redeemed</span> <strong>${pointsText(redeemed)}${loyaltyAmount > 0 ? ` (${formatMoney(loyaltyAmount)})` : ""}</strong></p>
      </div>
      <div class="desktop-invoice-totals">
        ${totalRow("Sub Total", invoice.subtotal)}
        ${invoice.discount_amount > 0 ? totalRow("Discount", invoice.discount_amount, overall !== "-" ? `(${overall})` : undefined) : emptyHtml}
        ${totalRow("Tax", invoice.gst_amount)}
        ${gstRows(invoice.tax_supply_type === "inter_state", invoice.cgst_amount, invoice.sgst_amount, invoice.igst_amount)}
        ${totalRow("Total", invoice.total, undefined, true)}
      </div>
    </div>
  </article>`;
}

// ---- Local sale ----

function localLineRow(ctx: InvoiceViewContext, line: CompletedSaleLine, index: number, batches: boolean): SafeHtml {
  const rack = text(line.rackNo) ? `Rack ${text(line.rackNo)}` : "-";
  const mode = batches ? (line.allocationMode === "fifo" ? "FIFO" : "Manual batch") : "Standard stock";
  const serials = Array.isArray(line.serialNumbers) ? line.serialNumbers.map(text).filter(Boolean) : [];
  const rate = num(line.rate) || num(line.effectiveUnitPrice);
  return html`<tr>
    <td>${index + 1}</td>
    <td><strong>${text(line.productName) || "-"}</strong><span class="desktop-invoice-item__meta">${rack} - ${mode}</span>${
      serials.length ? html`<span class="desktop-invoice-item__meta">Serial: ${serials.join(", ")}</span>` : emptyHtml
    }</td>
    ${batches ? html`<td>${text(line.batchNo) || "-"}</td><td>${text(line.batchNo) || text(line.expiryDate) ? formatExpiry(line.expiryDate) : "-"}</td>` : emptyHtml}
    <td>${formatTrimmedNumber(num(line.quantity))}</td>
    <td>${num(line.mrp) > 0 ? formatMoney(num(line.mrp)) : "-"}</td>
    <td>${discountText(line.itemDiscountType, line.itemDiscountValue)}</td>
    <td>${formatMoney(rate)}</td>
    <td>${Math.round(num(line.gstRate))}%</td>
    <td class="desktop-invoice-table__amount">${formatMoney(num(line.lineTotal))}</td>
  </tr>`;
}

interface Resolution {
  resolvedAt?: unknown;
  productName?: unknown;
  previousSerialNumber?: unknown;
  previousSerialUnitId?: unknown;
  replacementSerialNumber?: unknown;
}

function hasSerialConflicts(p: CompletedSale): boolean {
  const c = p.serialConflict as { conflicts?: unknown } | null | undefined;
  return Boolean(c && Array.isArray(c.conflicts) && c.conflicts.length > 0);
}

function localHead(ctx: InvoiceViewContext, entry: LocalInvoiceEntry): SafeHtml {
  const p = entry.localPayload;
  const ref = entry.localReference;
  const perms = ctx.vars.userPermissions;
  const voided = text(p.voidedAt) !== "";
  const link = "desktop-invoice-action";
  const busy = ctx.vars.serialConflictBusy;
  // One correction at a time: its buttons wait while one runs.
  const correcting = ctx.vars.invoiceCorrectionBusy ? html` disabled` : emptyHtml;
  return html`<div class="desktop-invoice-detail__head">
    <div class="desktop-invoice-detail__titles"><h2>${entry.invoiceNo}</h2><p>${entry.postedAtLabel} - Saved locally</p></div>
    <div class="desktop-invoice-detail__actions">
      <button type="button" class="${link}" data-action="print-local-receipt" data-reference="${ref}">Print Bill</button>
      <button type="button" class="${link}" data-action="preview-local-receipt" data-reference="${ref}">Preview</button>
      <button type="button" class="${link}" data-action="download-local-receipt" data-reference="${ref}">Download PDF</button>
      ${renderStatusPill(ctx, entry)}
      ${hasSerialConflicts(p) ? html`<button type="button" class="${link}" data-action="open-serial-conflict-resolution" data-reference="${ref}"${busy ? html` disabled` : emptyHtml}>Resolve Serial Conflict</button>` : emptyHtml}
      ${perms.salesVoid && !voided
        ? p.voidRequested
          ? html`<button type="button" class="${link}" data-action="cancel-local-void" data-reference="${ref}"${correcting}>Cancel Void Request</button>`
          : html`<button type="button" class="${link} is-danger" data-action="void-local-invoice" data-reference="${ref}"${correcting}>Void Invoice</button>`
        : emptyHtml}
      ${perms.salesDelete && !num(p.syncedInvoiceId) ? html`<button type="button" class="${link} is-danger" data-action="discard-local-invoice" data-reference="${ref}"${correcting}>Discard Local Invoice</button>` : emptyHtml}
    </div>
  </div>`;
}

export function renderLocalInvoiceDetail(ctx: InvoiceViewContext, entry: LocalInvoiceEntry): SafeHtml {
  const p = entry.localPayload;
  const batches = ctx.showsBatchColumns();
  const pharmacy = ctx.state.tenantIndustry === "pharmacy";
  const lines = Array.isArray(p.lines) ? p.lines : [];
  const payments = (Array.isArray(p.paymentEntries) ? p.paymentEntries : []) as PaymentEntry[];
  const resolutions = (Array.isArray(p.serialConflictResolutions) ? p.serialConflictResolutions : []) as Resolution[];
  const totals = (p.totals ?? {}) as Partial<CompletedSale["totals"]>;
  const gst = num(totals.gstAmount);
  const supplier = normalizeStateCode(ctx.state.supplierStateCode);
  const split = gstSplit(gst, supplier, normalizeStateCode(p.placeOfSupply) || supplier);
  const failed = entry.statusLabel === "Sync Failed" || Boolean(entry.localSyncError);
  const count = lines.length;
  return html`<article class="desktop-invoice-detail__body" data-invoice-detail="local">
    ${localHead(ctx, entry)}
    ${failed ? html`<p class="desktop-invoice-note is-warning"><strong>Sync needs attention:</strong> ${localInvoiceSyncMessage(entry, ctx.vars.alertFeed)}</p>` : emptyHtml}
    <div class="desktop-invoice-facts">
      ${cell("Customer", entry.customerName || WALK_IN, entry.customerPhone || "-")}
      ${pharmacy ? cell("Patient / Doctor", text(p.patientName) || "-", text(p.doctorName) || "-") : emptyHtml}
      ${cell("Payment", text(p.paymentMode) || "-", `Paid: ${formatMoney(num(p.paidAmount))}`)}
      ${cell("Store", text(p.storeName) || ctx.state.storeName, `${count} ${count === 1 ? "item" : "items"}`)}
    </div>
    ${itemTable(batches, html`${lines.map((line, i) => localLineRow(ctx, line, i, batches))}`, count ? undefined : "No saved item details are available for this legacy invoice.")}
    ${payments.length
      ? html`<div class="desktop-invoice-section"><h3 class="desktop-invoice-section__title">Payment Activity</h3>
        <div class="desktop-invoice-table-scroll"><table class="desktop-invoice-table"><thead><tr><th>Method</th><th>Amount</th><th>Reference</th><th>Notes</th></tr></thead>
        <tbody>${payments.map((e) => html`<tr><td>${text(e.paymentMode) || "-"}</td><td>${formatMoney(num(e.amount))}</td><td>${text(e.referenceNo) || "-"}</td><td>${text(e.notes) || "-"}</td></tr>`)}</tbody></table></div></div>`
      : emptyHtml}
    ${resolutions.length
      ? html`<div class="desktop-invoice-section"><h3 class="desktop-invoice-section__title">Serial Correction Audit</h3>
        <div class="desktop-invoice-table-scroll"><table class="desktop-invoice-table"><thead><tr><th>Corrected At</th><th>Product</th><th>Previous Serial</th><th>Replacement Serial</th></tr></thead>
        <tbody>${resolutions.map(
          (r) => html`<tr><td>${formatDateTime(r.resolvedAt)}</td><td>${text(r.productName) || "-"}</td><td>${text(r.previousSerialNumber) || text(r.previousSerialUnitId) || "-"}</td><td>${text(r.replacementSerialNumber) || "-"}</td></tr>`,
        )}</tbody></table></div></div>`
      : emptyHtml}
    <div class="desktop-invoice-footer">
      <div class="desktop-invoice-footer__notes">${
        entry.localStatus === "synced" ? emptyHtml : html`<p>Correct the reported issue and retry sync. Discard this local invoice only when it should not be posted.</p>`
      }</div>
      <div class="desktop-invoice-totals">
        ${totalRow("Sub Total", num(totals.subtotal))}
        ${totalRow("Discount", num(totals.discountAmount))}
        ${totalRow("Tax", gst)}
        ${gstRows(split.inter, split.cgst, split.sgst, split.igst)}
        ${totalRow("Paid", num(p.paidAmount ?? entry.paidAmount))}
        ${totalRow("Balance", num(p.remainingAmount ?? entry.balanceAmount))}
        ${totalRow("Total", totals.total === undefined ? entry.total : num(totals.total), undefined, true)}
      </div>
    </div>
  </article>`;
}

function unavailableText(ctx: InvoiceViewContext): string {
  if (!ctx.isConnected()) {
    return "You are offline, so the desktop app can show the invoice list but needs an online connection to load the full invoice detail.";
  }
  // A load that failed has said why; choosing the invoice again retries it.
  return ctx.vars.invoiceLookupBusy || ctx.vars.invoiceListLoading
    ? "The selected invoice detail is loading."
    : "The invoice detail could not be loaded.";
}

/** After a load that failed (online, nothing loading): the button that asks for the invoice again. */
function retryDetail(ctx: InvoiceViewContext, id: number): SafeHtml {
  if (!ctx.isConnected() || ctx.vars.invoiceLookupBusy || ctx.vars.invoiceListLoading) return emptyHtml;
  return html`<p><button type="button" class="pos-outline-button" data-action="open-invoice-workspace-entry" data-invoice-id="${id}">Try again</button></p>`;
}

/** The detail pane beside the list: the shown invoice, the local sale, or why there is none. */
export function renderInvoiceDetail(ctx: InvoiceViewContext): SafeHtml {
  const { vars } = ctx;
  const selected = vars.selectedInvoice as InvoiceListEntry | null;
  if (!selected) return card("No invoice selected", "Choose an invoice from the left to review its details.");
  const shown = vars.activeInvoice as PostedInvoice | null;
  if (!shown || idOf(shown) !== selected.id || isLocalEntry(selected)) {
    if (isLocalEntry(selected)) return renderLocalInvoiceDetail(ctx, selected);
    return card(selected.invoiceNo, unavailableText(ctx), retryDetail(ctx, selected.id));
  }
  return renderPostedDetail(ctx, shown, selected);
}

/** The shown posted invoice on its own (the temporary invoice tab). */
export function renderShownInvoiceDetail(ctx: InvoiceViewContext): SafeHtml {
  const shown = ctx.vars.activeInvoice as PostedInvoice | null;
  if (shown) return renderPostedDetail(ctx, shown, null);
  return card("Invoice", unavailableText(ctx));
}

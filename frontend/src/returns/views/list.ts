// The "sales-returns-list" workspace: the list with its search and the
// detail of one return, with its print and PDF.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { iconSvg } from "../../state/icons";
import { formatMoney, formatTrimmedNumber } from "../../state/money";
import { resolveTenantUrl } from "../../printing/urls";
import type { SalesReturnRecord, SalesReturnRecordItem } from "../../state/salesReturn";
import { isConnected, returnList, selectedReturn } from "../context";
import { MSG_RETURNS_SUSPENDED } from "../list";
import type { ReturnsViewContext } from "./context";

function subtitle(ctx: ReturnsViewContext): string {
  const store = ctx.state.storeName;
  if (ctx.state.connection === "offline") return `${store} · Saved returns may be incomplete or out of date.`;
  if (ctx.vars.salesReturnListFromCache) return `${store} · Showing saved returns because the server refresh failed.`;
  return store;
}

function emptyText(ctx: ReturnsViewContext): string {
  if (ctx.state.connection !== "offline") return "No sales returns found.";
  return ctx.vars.salesReturnListLoadedSearch.trim() || ctx.vars.salesReturnSearch.trim()
    ? "No saved sales returns match this search."
    : "No saved sales returns yet. Open this page while online to save returns for offline viewing.";
}

function listItem(record: SalesReturnRecord, selectedId: number | null): SafeHtml {
  const party = [record.customer_name, record.invoice_no].filter(Boolean).join(" | ");
  return html`<button type="button" class="desktop-return-list-item${record.id === selectedId ? " is-active" : ""}" data-action="select-sales-return-list-item" data-return-id="${record.id}">
    <span class="desktop-return-list-item__row"><strong class="desktop-return-list-item__no">${record.return_no}</strong><strong class="desktop-return-list-item__total">${formatMoney(record.total)}</strong></span>
    <span class="desktop-return-list-item__party">${party}</span>
    <span class="desktop-return-list-item__row"><span class="desktop-return-list-item__date">${record.return_date_label}</span><span class="desktop-return-pill">Returned</span></span>
  </button>`;
}

/** A failed request says why, with a way to ask again. */
function listError(text: string): SafeHtml {
  return html`<div class="desktop-return-list__error" role="alert"><p class="desktop-return-list__note">${text}</p><button type="button" class="pos-outline-button" data-action="search-sales-return-list">Try again</button></div>`;
}

function listBody(ctx: ReturnsViewContext): SafeHtml {
  const { vars } = ctx;
  const records = returnList(vars);
  const failed = !vars.salesReturnListLoading && vars.salesReturnListError ? listError(vars.salesReturnListError) : emptyHtml;
  if (records.length === 0) {
    if (failed !== emptyHtml) return failed;
    const text = vars.salesReturnListLoading ? "Loading sales returns..." : emptyText(ctx);
    return html`<p class="desktop-return-list__note">${text}</p>`;
  }
  const selectedId = selectedReturn(vars)?.id ?? null;
  const more = vars.salesReturnListHasMore
    ? html`<button type="button" class="desktop-return-more" data-action="load-more-sales-returns"${vars.salesReturnListLoading ? html` disabled` : emptyHtml}>${vars.salesReturnListLoading ? "Loading..." : "Load more"}</button>`
    : emptyHtml;
  return html`${records.map((record) => listItem(record, selectedId))}${more}${failed}`;
}

function discountText(type: string, value: number): string {
  if (!(value > 0)) return "-";
  return type === "amount" ? formatMoney(value) : `${formatTrimmedNumber(value)}%`;
}

function itemRow(item: SalesReturnRecordItem, index: number, batches: boolean): SafeHtml {
  return html`<tr>
    <td>${index + 1}</td>
    <td><strong>${item.product_name || "-"}</strong></td>
    ${batches ? html`<td>${item.batch_no || "-"}</td><td>${item.expiry_date || "-"}</td>` : emptyHtml}
    <td>${formatTrimmedNumber(item.sold_quantity)}</td>
    <td>${formatTrimmedNumber(item.returned_quantity)}</td>
    <td>${formatTrimmedNumber(item.available_quantity)}</td>
    <td><strong>${formatTrimmedNumber(item.quantity)}</strong></td>
    <td>${formatMoney(item.mrp)}</td>
    <td>${discountText(item.discount_type, item.discount_value)}</td>
    <td>${formatMoney(item.rate)}</td>
    <td>${item.gst_percent.toFixed(2)}%</td>
    <td class="desktop-return-table__amount">${formatMoney(item.total)}</td>
  </tr>`;
}

function fact(label: string, value: SafeHtml | string): SafeHtml {
  return html`<div class="desktop-return-fact"><span>${label}</span><strong>${value}</strong></div>`;
}

function documentButton(action: "print" | "download", url: string | null, online: boolean): SafeHtml {
  const print = action === "print";
  const attrs = print
    ? html`data-action="desktop-print-url" data-print-url="${url ?? ""}"`
    : html`data-action="desktop-download-url" data-download-url="${url ?? ""}"`;
  const off = !online || !url;
  const title = online ? (print ? "Print this return" : "Download this return as PDF") : print ? "Reconnect to print this return" : "Reconnect to download this return";
  return html`<button type="button" class="${print ? "pos-primary-button" : "pos-outline-button"}" ${attrs} title="${title}"${off ? html` disabled` : emptyHtml}>${print ? "Print" : "Download PDF"}</button>`;
}

function detail(ctx: ReturnsViewContext, record: SalesReturnRecord | null): SafeHtml {
  if (!record) return html`<div class="desktop-return-detail__empty"><p>Choose a sales return to view its details.</p></div>`;
  const online = isConnected(ctx.state);
  const batches = ctx.showsBatchColumns();
  const baseUrl = ctx.links().baseUrl;
  const columns = batches ? 13 : 11;
  const invoiceButton = record.sale_id
    ? html`<button type="button" class="pos-link-button" data-action="open-sales-return-invoice" data-sale-id="${record.sale_id}"${online ? emptyHtml : html` disabled title="Reconnect to open the sale invoice"`}>${record.invoice_no || "-"}</button>`
    : html`${record.invoice_no || "-"}`;
  return html`<article class="desktop-return-detail__body" data-sales-return-detail="${record.id}">
    <div class="desktop-return-detail__head">
      <div><span class="desktop-return-eyebrow">Sales Return</span><h2>${record.return_no}</h2></div>
      <div class="desktop-return-detail__actions">
        ${documentButton("print", record.print_path ? resolveTenantUrl(record.print_path, baseUrl) : null, online)}
        ${documentButton("download", record.pdf_path ? resolveTenantUrl(record.pdf_path, baseUrl) : null, online)}
      </div>
    </div>
    <div class="desktop-return-cards">
      <section class="desktop-return-card"><h3>Return Details</h3><div class="desktop-return-details">
        ${fact("Sale Invoice", invoiceButton)}
        ${fact("Customer", record.customer_name || "Walk-in Customer")}
        ${fact("Return Date", record.return_date_label || "-")}
        ${fact("Remarks / Notes", record.reason || "-")}
      </div></section>
      <section class="desktop-return-card"><h3>Return Summary</h3><div class="desktop-return-summary">
        ${fact("Item Count", String(record.item_count))}
        ${fact("Return Qty", formatTrimmedNumber(record.return_quantity))}
        ${fact("Taxable Value", formatMoney(record.subtotal))}
        ${fact("GST", formatMoney(record.gst_amount))}
        ${fact("Return Value", formatMoney(record.total))}
      </div></section>
    </div>
    <section class="desktop-return-card"><h3>Return Items</h3>
      <div class="desktop-return-table-scroll"><table class="desktop-return-table">
        <thead><tr><th>#</th><th>Product</th>${batches ? html`<th>Batch</th><th>Expiry</th>` : emptyHtml}<th>Sold</th><th>Returned</th><th>Available</th><th>Return Qty</th><th>MRP</th><th>Disc</th><th>Rate</th><th>GST</th><th>Amount</th></tr></thead>
        <tbody>${record.items.length
          ? record.items.map((item, i) => itemRow(item, i, batches))
          : html`<tr><td colspan="${columns}" class="desktop-return-table__empty">No returned rows were sent for this return.</td></tr>`}</tbody>
      </table></div>
    </section>
  </article>`;
}

export function renderSalesReturnsWorkspace(ctx: ReturnsViewContext): SafeHtml {
  const { vars, state } = ctx;
  if (state.connection === "suspended") {
    return html`<section class="desktop-return-browser desktop-return-browser--blocked"><p class="desktop-return-blocked">${MSG_RETURNS_SUSPENDED}</p></section>`;
  }
  return html`<section class="desktop-return-browser" data-sales-return-workspace="true">
    <aside class="desktop-return-sidebar">
      <div class="desktop-return-sidebar__head"><h2>Sales Returns</h2><p>${subtitle(ctx)}</p></div>
      <div class="desktop-return-search">
        <input class="pos-text-input desktop-return-search__input" type="text" autocomplete="off" spellcheck="false" placeholder="Search return, invoice or customer" value="${vars.salesReturnSearch}" data-sales-return-list-search="true" data-focus-key="sales-return-list-search" />
        <button type="button" class="desktop-return-icon-button" data-action="search-sales-return-list" title="Search sales returns" aria-label="Search sales returns"${vars.salesReturnListLoading ? html` disabled` : emptyHtml}>${iconSvg("search")}</button>
      </div>
      <div class="desktop-return-list" data-sales-return-list="true">${listBody(ctx)}</div>
    </aside>
    <section class="desktop-return-detail">${detail(ctx, selectedReturn(vars))}</section>
  </section>`;
}

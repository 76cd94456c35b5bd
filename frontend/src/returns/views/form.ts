// The "Return / Exchange" form of one posted invoice.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, formatTrimmedNumber } from "../../state/money";
import type { RecordedSalesReturn, SalesReturnPreview, SalesReturnPreviewItem } from "../../state/salesReturn";
import { renderDownloadLink, renderPrintLink, safeHref } from "../../printing/links";
import { resolveTenantUrl } from "../../printing/urls";
import { returnPreview } from "../context";
import { allReturnRowsSelected, chosenQuantity, returnLineAmounts, returnSelectionTotals, selectedReturnLines } from "../selection";
import type { ReturnsViewContext } from "./context";

function placeholder(title: string, text: string, loading = false): SafeHtml {
  return html`<section class="sales-return-shell sales-return-shell--empty"><div class="sales-return-placeholder${loading ? " is-loading" : ""}">
    ${loading ? html`<span class="sales-return-spinner" aria-hidden="true"></span>` : emptyHtml}
    <h2>${title}</h2><p>${text}</p>
  </div></section>`;
}

function metric(label: string, value: string): SafeHtml {
  return html`<div class="sales-return-metric"><span>${label}</span><strong>${value}</strong></div>`;
}

function row(ctx: ReturnsViewContext, item: SalesReturnPreviewItem, batches: boolean): SafeHtml {
  const qty = Math.min(item.max_quantity, chosenQuantity(ctx.vars, item.sale_item_id));
  const amount = qty > 0 ? returnLineAmounts(item, qty, ctx.state.posPricesIncludeGst).total : 0;
  const selected = qty > 0;
  const off = item.disabled;
  return html`<tr class="sales-return-row${off ? " is-disabled" : ""}${selected ? " is-selected" : ""}">
    <td class="sales-return-row__check"><input type="checkbox" aria-label="Return ${item.product_name}" data-action="toggle-sales-return-row" data-sale-item-id="${item.sale_item_id}" data-selected="${selected ? "false" : "true"}"${selected ? html` checked` : emptyHtml}${off ? html` disabled` : emptyHtml} /></td>
    <td><strong>${item.product_name || "-"}</strong><span class="sales-return-row__meta">${item.gst_label}</span></td>
    ${batches ? html`<td>${item.batch_label}</td><td>${item.expiry_label}</td>` : emptyHtml}
    <td>${formatTrimmedNumber(item.sold_quantity)}</td>
    <td>${formatTrimmedNumber(item.returned_quantity)}</td>
    <td>${formatTrimmedNumber(item.remaining_quantity)}</td>
    <td>${item.unit_price_label || formatMoney(item.unit_price)}</td>
    <td><input class="pos-text-input sales-return-qty" type="number" min="0" max="${item.max_quantity}" step="1" value="${qty}" aria-label="Quantity to return of ${item.product_name}" data-sales-return-qty="true" data-sale-item-id="${item.sale_item_id}"${off ? html` disabled` : emptyHtml} /></td>
    <td class="sales-return-row__amount">${formatMoney(amount)}</td>
  </tr>`;
}

function table(ctx: ReturnsViewContext, preview: SalesReturnPreview): SafeHtml {
  const batches = ctx.showsBatchColumns();
  const all = allReturnRowsSelected(ctx.vars);
  const none = preview.summary.available_item_count === 0;
  const columns = batches ? 10 : 8;
  return html`<div class="sales-return-table-scroll" data-sales-return-scroll="true"><table class="sales-return-table">
    <thead><tr>
      <th class="sales-return-row__check"><input type="checkbox" aria-label="Return every row" data-action="toggle-sales-return-all" data-selected="${all ? "false" : "true"}"${all ? html` checked` : emptyHtml}${none ? html` disabled` : emptyHtml} /></th>
      <th>Product</th>${batches ? html`<th>Batch</th><th>Expiry</th>` : emptyHtml}<th>Sold</th><th>Returned</th><th>Available</th><th>Rate</th><th>Qty</th><th>Amount</th>
    </tr></thead>
    <tbody>${preview.items.length
      ? preview.items.map((item) => row(ctx, item, batches))
      : html`<tr><td colspan="${columns}" class="sales-return-table__empty">This invoice has no billed rows to return.</td></tr>`}</tbody>
  </table></div>`;
}

function detailLine(label: string, value: string | null | undefined): SafeHtml {
  return value ? html`<p class="sales-return-detail-line"><span>${label}</span> <strong>${value}</strong></p>` : emptyHtml;
}

function recordedCard(ctx: ReturnsViewContext, recorded: RecordedSalesReturn): SafeHtml {
  const lc = ctx.links();
  const open = resolveTenantUrl(recorded.invoice_path, lc.baseUrl);
  const print = resolveTenantUrl(recorded.print_path, lc.baseUrl);
  const pdf = resolveTenantUrl(recorded.pdf_path, lc.baseUrl);
  return html`<section class="sales-return-card sales-return-card--bill"><h3>Return Bill</h3>
    <p>Open the recorded return bill, print it, or download the PDF.</p>
    <div class="sales-return-links">
      ${open ? html`<a class="sales-return-link" href="${safeHref(open)}" target="_blank" rel="noopener noreferrer">Open Return Bill</a>` : emptyHtml}
      ${print ? renderPrintLink(lc, print, "sales-return-link", "Print Return") : emptyHtml}
      ${pdf ? renderDownloadLink(lc, pdf, "sales-return-link", "Download PDF") : emptyHtml}
    </div>
  </section>`;
}

function aside(ctx: ReturnsViewContext, preview: SalesReturnPreview): SafeHtml {
  const { vars, state } = ctx;
  const totals = returnSelectionTotals(selectedReturnLines(vars, state.posPricesIncludeGst));
  const recorded = (vars.recordedSalesReturn as RecordedSalesReturn | null) ?? null;
  const busy = vars.salesReturnSubmitting;
  const off = busy || !(totals.totalAmount > 0);
  const pharmacy = state.tenantIndustry === "pharmacy";
  const customer = preview.customer?.name || "Walk-in Customer";
  const count = preview.summary.return_count;
  return html`<aside class="sales-return-aside">
    <div class="desktop-session-strip">
      <strong class="desktop-session-strip__label">${preview.invoice_no}</strong>
      <span class="desktop-session-strip__who">${customer}</span>
      ${state.notice ? html`<p class="desktop-session-strip__notice pos-notice">${state.notice}</p>` : emptyHtml}
    </div>
    <div class="sales-return-aside__scroll">
      ${recorded ? html`<div class="sales-return-banner"><strong>Return Recorded</strong><p>${recorded.return_no} was saved successfully.</p></div>` : emptyHtml}
      <section class="sales-return-card"><h3>Invoice Details</h3>
        ${detailLine("Customer:", customer)}
        ${detailLine("Phone:", preview.customer?.phone)}
        ${detailLine("Invoice:", preview.invoice_no)}
        ${detailLine("Sale Date:", preview.sale_date)}
        ${pharmacy ? html`${detailLine("Patient:", preview.patient_name)}${detailLine("Doctor:", preview.doctor_name)}` : emptyHtml}
      </section>
      <section class="sales-return-card"><h3>Return Summary</h3>
        <div class="sales-return-totals">
          ${metric("Selected Items", String(totals.itemCount))}
          ${metric("Return Qty", formatTrimmedNumber(totals.quantityTotal))}
          ${metric("Taxable Value", formatMoney(totals.taxableAmount))}
          ${metric("GST", formatMoney(totals.gstAmount))}
        </div>
        <p class="sales-return-value"><span>Return Value</span><strong>${formatMoney(totals.totalAmount)}</strong></p>
        <p class="sales-return-note">${count > 0 ? `${count} return(s) already recorded` : "First return for this invoice"}</p>
      </section>
      <section class="sales-return-card"><h3>Remarks / Notes</h3>
        <textarea class="pos-text-input sales-return-reason" rows="4" placeholder="Optional notes for the return" data-sales-return-reason="true" data-focus-key="sales-return-reason">${vars.salesReturnReason}</textarea>
      </section>
      ${recorded ? recordedCard(ctx, recorded) : emptyHtml}
    </div>
    <div class="sales-return-actions">
      <button type="button" class="pos-outline-button sales-return-submit" data-action="submit-sales-return"${off ? html` disabled` : emptyHtml}>${busy ? "Processing..." : "Return"}</button>
      <button type="button" class="pos-primary-button sales-return-submit" data-action="submit-sales-exchange"${off ? html` disabled` : emptyHtml}>${busy ? "Processing..." : "Return / Exchange"}</button>
    </div>
  </aside>`;
}

export function renderSalesReturnForm(ctx: ReturnsViewContext): SafeHtml {
  const { vars } = ctx;
  if (vars.salesReturnLoading) return placeholder("Loading returnable items...", "Fetching billed rows for the selected invoice.", true);
  const preview = returnPreview(vars);
  if (!preview) return placeholder("Return preview is unavailable", "Close this tab and reopen the return action from an eligible invoice.");
  const s = preview.summary;
  return html`<section class="sales-return-shell" data-sales-return-form="${preview.sale_id}">
    <div class="sales-return-main">
      <header class="sales-return-header">
        <div><h2>Return / Exchange</h2><p>Choose one or more billed rows from ${preview.invoice_no} and decide whether to record a return or continue into exchange billing.</p></div>
        <div class="sales-return-header__facts">${metric("Sale Date", preview.sale_date || "-")}${metric("Last Return", s.latest_return_no || "None")}</div>
      </header>
      <div class="sales-return-toolbar">
        <label class="sales-return-date"><span>Return Date</span><input class="pos-text-input" type="date" value="${vars.salesReturnDate || preview.return_date_default}" data-sales-return-date="true" /></label>
        ${metric("Eligible Items", String(s.available_item_count))}
        ${metric("Eligible Qty", formatTrimmedNumber(s.available_quantity))}
        ${metric("Invoice Total", s.sale_total_label || "-")}
      </div>
      ${table(ctx, preview)}
    </div>
    ${aside(ctx, preview)}
  </section>`;
}

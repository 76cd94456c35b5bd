// The billing workspace: bill table on the left, parties, summary and payments on the right.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { computeCartTotals } from "../../state/totals";
import type { CartTotals } from "../../state/types";
import { renderCheckoutSummary, renderExchangeCreditCard, renderPostedInvoiceSummary } from "../../checkout/views";
import type { SalesViewContext } from "./context";
import { cartLineRows, postedInvoiceLineRows, renderRowSearchRow, showsPharmacyColumns } from "./cartRows";
import { renderCustomerSection, renderPatientSection, renderPlaceOfSupply } from "./partySections";
import { renderPaymentsPanel, renderSalesSummary } from "./salesSummary";

interface ViewFlags {
  reviewing: boolean;
  editing: boolean;
  complete: boolean;
  label: string;
  invoiceNo: string;
}

function flagsOf(ctx: SalesViewContext): ViewFlags {
  const s = ctx.state;
  const invoice = ctx.vars.activeInvoice as { invoice_no?: unknown } | null;
  return {
    reviewing: ctx.isReviewingPostedInvoice(),
    editing: ctx.isEditingPostedInvoice(),
    complete: ctx.isActiveBillComplete(),
    label: s.tabs.find((tab) => tab.id === s.activeTabId)?.label ?? "Bill",
    invoiceNo: invoice && invoice.invoice_no !== undefined && invoice.invoice_no !== null ? String(invoice.invoice_no) : "",
  };
}

function header(ctx: SalesViewContext): SafeHtml {
  const s = ctx.state;
  const closable = s.tabs.length > 1;
  const tabs = s.tabs.map(
    (tab) => html`<span class="pos-bill-tab${tab.id === s.activeTabId ? " is-active" : ""}${closable ? " is-closable" : ""}"><button type="button" class="pos-bill-tab__button" data-action="switch-tab" data-tab-id="${tab.id}">${tab.label}</button>${
      closable ? html`<button type="button" class="pos-bill-tab__close" data-action="close-bill" data-tab-id="${tab.id}" title="Close bill">&times;</button>` : emptyHtml
    }</span>`,
  );
  const newTitle = s.posNewBillShortcut ? `Create new bill (${s.posNewBillShortcut})` : "Create new bill";
  return html`<header class="pos-header">
    <h2 class="pos-header__title">Sales Invoice</h2>
    <div class="pos-bill-tabs">${tabs}<button type="button" class="pos-bill-tab pos-bill-tab--new" data-action="create-new-bill" title="${newTitle}">+</button></div>
    <div class="pos-header__invoice">${ctx.headerInvoiceControls ? ctx.headerInvoiceControls() : emptyHtml}</div>
  </header>`;
}

function itemsHead(ctx: SalesViewContext, f: ViewFlags): SafeHtml {
  const s = ctx.state;
  const title = f.reviewing ? "Items" : f.complete ? "Billed Items" : f.editing ? "Editing Invoice" : "Items";
  const ref = s.lastInvoiceRef || s.checkoutSummary?.reference || "";
  const sub = f.reviewing
    ? emptyHtml
    : html`<p class="pos-items-head__text">${
        f.editing
          ? `${f.invoiceNo} is editable here. Update keeps the payment mode and refreshes the posted bill in place.`
          : f.complete
            ? `Invoice ${ref} is complete. The billed items stay visible and are locked just like the web POS.`
            : "Search a product, add it to the bill, and keep the cursor moving line by line."
      }</p>`;
  const right =
    f.reviewing || f.complete
      ? html`<span class="pos-pill pos-pill--readonly">Read only review</span>`
      : html`<input class="pos-text-input pos-quick-search" type="text" autocomplete="off" spellcheck="false" placeholder="Quick product search" value="${s.rowSearchTerm}" data-quick-product-search-input="true" />
        <button type="button" class="pos-outline-button" data-action="open-product-picker">Search Product</button>`;
  return html`<div class="pos-items-head">
    <div class="pos-items-head__titles"><h3>${title}</h3>${sub}</div>
    <div class="pos-items-head__search">${right}</div>
  </div>`;
}

/** Lines per block of the bill: blocks scrolled out of view are skipped by the engine. */
export const BILL_BLOCK_LINES = 10;
const BILL_LINE_HEIGHT_PX = 66;

// The bill is one table to assistive technology (the scroller is the table,
// each block a group of its rows) but several tables to the layout: a block
// out of view is neither laid out nor painted, and a keystroke anywhere on the
// screen no longer walks every line of a long bill. All blocks share the
// header's fixed column widths, so the columns line up as in one table.
function table(ctx: SalesViewContext, f: ViewFlags, totals: CartTotals): SafeHtml {
  const pharmacy = showsPharmacyColumns(ctx);
  const rows = f.reviewing ? postedInvoiceLineRows(ctx) : cartLineRows(ctx, totals);
  if (!f.reviewing && !f.complete) rows.push(renderRowSearchRow(ctx));
  const tableClass = `pos-items-table${pharmacy ? "" : " pos-items-table--standard"}`;
  const columns: Array<[string, string]> = [
    ["pos-col-sno", "S.No"],
    ["pos-col-product", "Product"],
    ...(pharmacy ? ([["pos-col-batch", "Batch"], ["pos-col-exp", "Exp"]] as Array<[string, string]>) : []),
    ["pos-col-qty", "Qty"],
    ["pos-col-money", "MRP"],
    ["pos-col-disc", "Disc"],
    ["pos-col-money", "Rate"],
    ["pos-col-gst", "GST%"],
    ["pos-col-amount", "Amount"],
    ["pos-col-remove", "Remove"],
  ];
  const cols = html`<colgroup>${columns.map(([cls]) => html`<col class="${cls}" />`)}</colgroup>`;
  const blocks: SafeHtml[] = [];
  for (let at = 0; at < rows.length; at += BILL_BLOCK_LINES) {
    // Until a block has been in view, it stands at about its lines' usual height.
    const height = Math.min(BILL_BLOCK_LINES, rows.length - at) * BILL_LINE_HEIGHT_PX;
    blocks.push(html`<div class="pos-bill-block" style="contain-intrinsic-size: auto ${height}px"><table class="${tableClass}" role="rowgroup">${cols}<tbody>${rows.slice(at, at + BILL_BLOCK_LINES)}</tbody></table></div>`);
  }
  return html`<div class="pos-table-scroll" role="table" aria-label="Bill items">
    <div class="pos-bill-head"><table class="${tableClass}" role="rowgroup">
      <thead><tr>${columns.map(([cls, label]) => html`<th class="${cls}" scope="col">${label}</th>`)}</tr></thead>
    </table></div>${blocks}
  </div>`;
}

function footer(ctx: SalesViewContext, f: ViewFlags): SafeHtml {
  const text = f.reviewing
    ? "This invoice is already recorded. The items above are now view only."
    : f.editing
      ? `Review the changes for ${f.invoiceNo} and use Update Invoice on the right to save them.`
      : f.complete
        ? "This bill is complete. Use Start New Bill on the right when you are ready for the next invoice."
        : ctx.state.tenantIndustry === "pharmacy"
          ? "FIFO batches are allocated by earliest expiry. Manual batch remains available from the product popup."
          : "Available stock is allocated after quantity confirmation.";
  const buttons = f.reviewing
    ? html`<button type="button" class="pos-outline-button" data-action="close-posted-invoice">Back to Bill</button>`
    : f.editing
      ? html`<button type="button" class="pos-outline-button" data-action="cancel-active-invoice-edit">Back to Invoice</button>`
      : f.complete
        ? ctx.state.checkoutSummary?.status === "posted"
          ? html`<span class="pos-pill pos-pill--posted">Bill posted</span>`
          : html`<span class="pos-pill pos-pill--local">Saved on this register</span>`
        : html`<button type="button" class="pos-primary-button" data-action="open-product-picker">+ Add Item</button>
          <button type="button" class="pos-outline-button" data-action="clear-draft">Clear Draft</button>
          <button type="button" class="pos-outline-button" data-action="save-draft">Save Draft</button>`;
  return html`<footer class="pos-footer"><p class="pos-footer__text">${text}</p><div class="pos-footer__actions">${buttons}</div></footer>`;
}

function aside(ctx: SalesViewContext, f: ViewFlags, totals: CartTotals): SafeHtml {
  const s = ctx.state;
  const strip = html`<div class="desktop-session-strip">
    <strong class="desktop-session-strip__label">${f.label}</strong>
    <span class="desktop-session-strip__who" title="${s.storeName} / ${s.cashierName}">${s.storeName} / ${s.cashierName}</span>
    ${s.notice ? html`<p class="desktop-session-strip__notice pos-notice" title="${s.notice}">${s.notice}</p>` : emptyHtml}
  </div>`;
  let body: SafeHtml;
  let due: CartTotals | null = null;
  if (f.reviewing) body = html`<div class="pos-aside__scroll" data-pos-aside-scroll="true">${renderPostedInvoiceSummary(ctx.checkout)}</div>`;
  else if (f.complete) body = html`<div class="pos-aside__scroll" data-pos-aside-scroll="true">${renderCheckoutSummary(ctx.checkout)}</div>`;
  else {
    due = totals;
    const invoice = ctx.vars.activeInvoice as { edit_note?: unknown } | null;
    const editNote = invoice && typeof invoice.edit_note === "string" && invoice.edit_note.trim() ? invoice.edit_note : "This invoice is open for editing.";
    body = html`<div class="pos-aside__scroll" data-pos-aside-scroll="true">
      ${f.editing ? html`<div class="pos-edit-banner"><strong>Editing Invoice</strong><p>${editNote}</p></div>` : emptyHtml}
      ${renderCustomerSection(ctx)}
      ${renderPlaceOfSupply(ctx)}
      ${s.tenantIndustry === "pharmacy" ? renderPatientSection(ctx) : emptyHtml}
      ${renderExchangeCreditCard(ctx.checkout, totals.total)}
      ${renderSalesSummary(ctx, totals)}
    </div>`;
  }
  const kind = s.tenantIndustry === "pharmacy" ? "" : " pos-aside--no-patient";
  return html`<aside class="pos-aside${kind}">${strip}${body}${renderPaymentsPanel(ctx, f.label, due)}</aside>`;
}

/** The billing workspace; the totals are computed once and shared by rows and summary. */
export function renderSalesView(ctx: SalesViewContext): SafeHtml {
  const totals = computeCartTotals(ctx.state);
  const f = flagsOf(ctx);
  return html`<section class="pos-shell">
    <div class="pos-main">
      ${header(ctx)}
      ${itemsHead(ctx, f)}
      ${table(ctx, f, totals)}
      ${footer(ctx, f)}
    </div>
    ${aside(ctx, f, totals)}
  </section>`;
}

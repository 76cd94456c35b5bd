// The invoice controls in the billing screen's header: search by number, the
// number of the invoice on screen, and stepping to its neighbours.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { iconSvg } from "../../state/icons";
import type { PostedInvoice } from "../../state/postedInvoice";
import type { InvoiceViewContext } from "./context";

export function renderHeaderInvoiceControls(ctx: InvoiceViewContext): SafeHtml {
  const { state, vars } = ctx;
  const shown = vars.activeInvoice as PostedInvoice | null;
  const number = shown?.invoice_no || state.lastInvoiceRef || "";
  const reviewing = ctx.isReviewingPostedInvoice() && shown !== null && shown.id > 0;
  const button = "pos-header-invoice__button";
  const search = state.showInvoiceSearch
    ? html`<span class="pos-header-invoice__search">
        <input class="pos-text-input pos-header-invoice__input" type="text" autocomplete="off" spellcheck="false" placeholder="Invoice number" value="${state.invoiceSearch}" data-invoice-search-input="true" data-focus-key="invoice-search" />
        <button type="button" class="${button}" data-action="invoice-search-go">Go</button>
      </span>`
    : emptyHtml;
  return html`<div class="pos-header-invoice">
    <button type="button" class="${button} pos-header-invoice__toggle${state.showInvoiceSearch ? " is-active" : ""}" data-action="toggle-invoice-search" title="Search posted invoice">${iconSvg("search")}</button>
    ${search}
    ${number ? html`<span class="pos-header-invoice__chip" title="${number}">${number}</span>` : emptyHtml}
    ${reviewing && shown.can_edit && shown.edit_path ? html`<button type="button" class="${button}" data-action="open-active-invoice-edit" title="${shown.edit_tooltip}">Edit</button>` : emptyHtml}
    ${reviewing && shown.sales_return.show_action
      ? html`<button type="button" class="${button}" data-action="open-active-sales-return" title="${shown.sales_return.tooltip}"${shown.sales_return.can_create ? emptyHtml : html` disabled`}>Return</button>`
      : emptyHtml}
    <button type="button" class="${button}" data-action="previous-invoice" title="Previous invoice">Previous</button>
    <button type="button" class="${button}" data-action="next-invoice" title="Next invoice">Next</button>
  </div>`;
}

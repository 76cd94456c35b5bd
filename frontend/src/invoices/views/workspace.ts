// The invoices workspace: the list sidebar with search and date filter, and
// the detail pane beside it; and the temporary invoice tab of a customer's history.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { iconSvg } from "../../state/icons";
import { formatMoney } from "../../state/money";
import { invoiceDateFilterLabel } from "../list";
import type { InvoiceListEntry } from "../types";
import type { InvoiceViewContext } from "./context";
import { renderInvoiceDetail, renderShownInvoiceDetail, renderStatusPill } from "./detail";

const filterOptions: ReadonlyArray<[string, string]> = [
  ["today", "Today"],
  ["yesterday", "Yesterday"],
  ["custom", "Custom Date"],
];

function filterMenu(ctx: InvoiceViewContext): SafeHtml {
  const { vars } = ctx;
  if (!vars.invoiceFilterMenuOpen) return emptyHtml;
  const mode = vars.invoiceDateFilter;
  return html`<div class="desktop-invoice-filter-menu" role="menu">
    ${filterOptions.map(
      ([value, label]) =>
        html`<button type="button" class="desktop-invoice-filter-menu__option${mode === value ? " is-active" : ""}" data-action="set-invoice-workspace-date-filter" data-filter-value="${value}">${label}</button>`,
    )}
    ${mode === "custom" ? html`<input class="pos-text-input desktop-invoice-filter-menu__date" type="date" value="${vars.invoiceCustomDate}" data-invoice-workspace-custom-date="true" aria-label="Invoice date" />` : emptyHtml}
    ${mode !== "none" ? html`<button type="button" class="desktop-invoice-filter-menu__clear" data-action="clear-invoice-workspace-date-filter">Clear filter</button>` : emptyHtml}
  </div>`;
}

function entryButton(ctx: InvoiceViewContext, entry: InvoiceListEntry, selectedId: number | null): SafeHtml {
  return html`<button type="button" class="desktop-invoice-list-item${entry.id === selectedId ? " is-active" : ""}" data-action="open-invoice-workspace-entry" data-invoice-id="${entry.id}">
    <span class="desktop-invoice-list-item__row"><strong class="desktop-invoice-list-item__no">${entry.invoiceNo}</strong><strong class="desktop-invoice-list-item__total">${formatMoney(entry.total)}</strong></span>
    <span class="desktop-invoice-list-item__row"><span class="desktop-invoice-list-item__party">${entry.customerName}</span>${renderStatusPill(ctx, entry)}</span>
    <span class="desktop-invoice-list-item__time">${entry.postedAtLabel}</span>
  </button>`;
}

/** A failed load says why, with a way to ask again. */
function listError(text: string): SafeHtml {
  return html`<div class="desktop-invoice-list__error" role="alert"><p class="desktop-invoice-list__note">${text}</p><button type="button" class="pos-outline-button" data-action="refresh-invoice-workspace">Try again</button></div>`;
}

function listBody(ctx: InvoiceViewContext): SafeHtml {
  const { vars } = ctx;
  const entries = vars.invoiceList as InvoiceListEntry[];
  if (vars.invoiceListLoading && entries.length === 0) return html`<p class="desktop-invoice-list__note">Loading invoices...</p>`;
  if (entries.length === 0) return vars.invoiceListError ? listError(vars.invoiceListError) : html`<p class="desktop-invoice-list__note">No invoices found for this store yet.</p>`;
  const selectedId = Number((vars.selectedInvoice as { id?: unknown } | null)?.id);
  const foot = vars.invoiceListLoadingMore
    ? html`<p class="desktop-invoice-list__more">Loading more invoices...</p>`
    : vars.invoiceListError
      ? listError(vars.invoiceListError)
      : vars.invoiceListHasMore
      ? html`<p class="desktop-invoice-list__more">Scroll down to load more invoices</p>`
      : emptyHtml;
  return html`${entries.map((entry) => entryButton(ctx, entry, Number.isFinite(selectedId) ? selectedId : null))}${foot}`;
}

export function renderInvoiceWorkspace(ctx: InvoiceViewContext): SafeHtml {
  const { vars, state } = ctx;
  const filtered = vars.invoiceDateFilter !== "none";
  return html`<section class="desktop-invoice-browser" data-invoice-workspace="true">
    <aside class="desktop-invoice-sidebar">
      <div class="desktop-invoice-sidebar__head">
        <div class="desktop-invoice-sidebar__titles"><h2>All Invoices</h2><p>${state.storeName}</p></div>
        <div class="desktop-invoice-sidebar__tools" data-invoice-filter-shell="true">
          <button type="button" class="desktop-invoice-icon-button${filtered ? " is-active" : ""}" data-action="toggle-invoice-workspace-filter" title="Filter invoice list" aria-expanded="${vars.invoiceFilterMenuOpen ? "true" : "false"}">${iconSvg("filter")}</button>
          <button type="button" class="desktop-invoice-icon-button" data-action="refresh-invoice-workspace" title="Refresh invoice list">${iconSvg("sync")}</button>
          ${filterMenu(ctx)}
        </div>
      </div>
      <div class="desktop-invoice-search">
        <input class="pos-text-input desktop-invoice-search__input" type="text" autocomplete="off" spellcheck="false" placeholder="Search invoice or customer" value="${vars.invoiceListSearch}" data-invoice-workspace-search="true" data-focus-key="invoice-workspace-search" />
        <button type="button" class="desktop-invoice-icon-button" data-action="search-invoice-workspace" title="Search invoices"${vars.invoiceListLoading ? html` disabled` : emptyHtml}>${iconSvg("search")}</button>
      </div>
      ${filtered ? html`<p class="desktop-invoice-filter-pill">Filter: ${invoiceDateFilterLabel(ctx) || "Custom Date"}</p>` : emptyHtml}
      <div class="desktop-invoice-browser__list" data-invoice-workspace-list="true">${listBody(ctx)}</div>
    </aside>
    <section class="desktop-invoice-detail">${renderInvoiceDetail(ctx)}</section>
  </section>`;
}

/** The temporary invoice tab: the detail pane alone, full width. */
export function renderTransactionInvoiceWorkspace(ctx: InvoiceViewContext): SafeHtml {
  return html`<section class="desktop-invoice-detail desktop-invoice-detail--full">${renderShownInvoiceDetail(ctx)}</section>`;
}

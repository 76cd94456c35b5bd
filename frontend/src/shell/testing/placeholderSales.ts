// A plain view of the active bill for shell tests, which run without the billing screen.
import { computeCartTotals } from "../../state/totals";
import { formatMoney } from "../../state/money";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import type { ShellContext } from "../context";

export function renderPlaceholderSales(ctx: ShellContext): SafeHtml {
  const { state } = ctx;
  let total = 0;
  try {
    total = computeCartTotals(state).total;
  } catch {
    total = 0;
  }
  const tabs = state.tabs.map(
    (tab) => html`<button type="button" class="pos-bill-tab${tab.id === state.activeTabId ? " is-active" : ""}" data-action="switch-tab" data-tab-id="${tab.id}">${tab.label}</button>`,
  );
  const rows = state.cart.map(
    (line, index) => html`<tr>
      <td>${index + 1}</td><td>${line.productName}</td><td>${line.batchNo || "-"}</td>
      <td>${line.quantity}</td><td>${formatMoney(line.rate)}</td>
      <td><button type="button" class="pos-icon-button" data-action="remove-line" data-line-id="${line.lineId}" title="Remove line">x</button></td>
    </tr>`,
  );
  const newBillTitle = state.posNewBillShortcut ? `Create new bill (${state.posNewBillShortcut})` : "Create new bill";
  return html`<section class="pos-workspace pos-workspace--sales">
    <div class="pos-main">
      <header class="pos-main__header">
        <h2>Sales Invoice</h2>
        <div class="pos-bill-tabs">${tabs}
          <button type="button" class="pos-bill-tab pos-bill-tab--new" data-action="create-new-bill" title="${newBillTitle}">+</button>
        </div>
      </header>
      <div class="pos-items-head">
        <h3>Items</h3>
        <input class="pos-text-input" type="text" placeholder="Quick product search" value="${state.rowSearchTerm}" data-quick-product-search-input="true" data-focus-key="quick-product-search" />
        <button type="button" class="pos-outline-button" data-action="open-product-picker">Search Product</button>
      </div>
      <table class="pos-items-table">
        <thead><tr><th>S.No</th><th>Product</th><th>Batch</th><th>Qty</th><th>Rate</th><th>Remove</th></tr></thead>
        <tbody>${rows}
          <tr><td>${state.cart.length + 1}</td><td colspan="4"><input class="pos-text-input" type="text" placeholder="Search or scan a product" value="${state.rowSearchTerm}" data-row-search-input="true" data-focus-key="row-search" /></td>
          <td><button type="button" class="pos-icon-button" data-action="open-row-search-picker" title="Open product search">+</button></td></tr>
        </tbody>
      </table>
    </div>
    <aside class="pos-aside">
      <div class="pos-aside__strip">
        <strong>${state.tabs.find((t) => t.id === state.activeTabId)?.label ?? "Bill"}</strong>
        <span>${state.storeName} / ${state.cashierName}</span>
        <p class="pos-notice">${state.notice}</p>
      </div>
      <div class="pos-aside__scroll" data-pos-aside-scroll="true">
        <label class="pos-field">Customer
          <input class="pos-text-input" type="text" placeholder="Search customer by phone or name" value="${state.customerName}" data-customer-input="true" />
        </label>
        <p class="pos-total">Total <strong>${formatMoney(total)}</strong></p>
      </div>
      <div class="pos-payments">
        ${(["cash", "card", "upi", "credit"] as const).map(
          (mode) => html`<button type="button" class="pos-pay-button" data-action="checkout-${mode}">${mode === "upi" ? "UPI" : mode[0].toUpperCase() + mode.slice(1)}${
            state.posPaymentShortcuts[mode] ? html` <kbd>${state.posPaymentShortcuts[mode]}</kbd>` : emptyHtml
          }</button>`,
        )}
      </div>
    </aside>
  </section>`;
}

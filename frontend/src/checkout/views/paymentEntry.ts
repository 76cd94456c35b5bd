// The payment entry overlay: metrics, one block per payment row, cash collected,
// notes, the first error and the confirm button.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney } from "../../state/money";
import { paymentModes } from "../../state/constants";
import {
  allocatedPaymentTotal,
  appliedExchangeCredit,
  billTotal,
  cashChangeAmount,
  cashRowsTotal,
  cashShortfall,
  hasExchangeCredit,
  paymentConfirmLabel,
  paymentEntryError,
  paymentRows,
  remainingExchangeCredit,
  unallocatedPaymentAmount,
} from "../paymentQueries";
import type { PaymentRow } from "../context";
import type { CheckoutViewContext } from "./context";

function metric(label: string, amount: number, tone = ""): SafeHtml {
  return html`<div class="payentry-metric"><span class="payentry-metric__label">${label}</span><strong class="payentry-amount${tone}">${formatMoney(amount)}</strong></div>`;
}

function rowBlock(row: PaymentRow): SafeHtml {
  const key = row.entryKey;
  const exchange = row.paymentMode === "Exchange";
  const method = exchange
    ? html`<div class="payentry-locked">Exchange</div>`
    : html`<select class="payentry-select" data-payment-entry-mode="true" data-entry-key="${key}">${paymentModes.map(
        (mode) => html`<option value="${mode}"${mode === row.paymentMode ? html` selected` : emptyHtml}>${mode}</option>`,
      )}</select>`;
  const refLabel = row.paymentMode === "UPI" ? "UPI Ref / Note" : exchange ? "Return Reference" : "Reference / Note";
  const readOnly = exchange ? html` readonly` : emptyHtml;
  const end = exchange
    ? html`<span class="payentry-lock" title="Exchange credit is locked">-</span>`
    : html`<button type="button" class="payentry-remove" data-action="remove-payment-entry" data-entry-key="${key}" title="Remove payment row">x</button>`;
  return html`<div class="payentry-row${exchange ? " payentry-row--exchange" : ""}" data-payment-row="${key}">
    <label class="payentry-field"><span>Method</span>${method}</label>
    <label class="payentry-field"><span>Amount</span><input class="payentry-input" type="text" inputmode="decimal" placeholder="0.00" value="${row.amount}" data-payment-entry-amount="true" data-entry-key="${key}"${readOnly} /></label>
    <label class="payentry-field payentry-field--wide"><span>${refLabel}</span><input class="payentry-input" type="text" placeholder="${exchange ? "Linked sales return" : "Optional"}" value="${row.referenceNo}" data-payment-entry-reference="true" data-entry-key="${key}"${readOnly} /></label>
    ${end}
  </div>`;
}

export function renderPaymentEntry(ctx: CheckoutViewContext): SafeHtml {
  const { state, vars } = ctx;
  if (!vars.paymentEntryOpen || !vars.paymentEntryMode) return emptyHtml;
  const total = billTotal(ctx);
  const exchange = hasExchangeCredit(ctx);
  const applied = appliedExchangeCredit(ctx, total);
  const remaining = unallocatedPaymentAmount(ctx);
  const refund = remainingExchangeCredit(ctx, total);
  const error = paymentEntryError(ctx);
  const label = paymentConfirmLabel(ctx);
  const returnNo = state.exchangeContext?.salesReturnNo || "the linked return";
  const cashTotal = cashRowsTotal(ctx);
  const shortfall = cashShortfall(ctx);
  const cash =
    cashTotal > 0
      ? html`<div class="payentry-cash">
          <label class="payentry-field"><span>Cash Collected</span><input class="payentry-input" type="text" inputmode="decimal" placeholder="0.00" value="${vars.cashCollectedInput}" data-cash-collected-input="true" /></label>
          ${metric("Remaining to be given", cashChangeAmount(ctx))}
          ${shortfall > 0 ? html`<p class="payentry-alert" role="alert">Collect ${formatMoney(shortfall)} more to record this payment.</p>` : emptyHtml}
        </div>`
      : emptyHtml;
  return html`<div class="payentry-overlay">
    <section class="payentry-panel" role="dialog" aria-modal="true" aria-label="${label}">
      <header class="payentry-header">
        <div><h3 class="payentry-title">${label}</h3>
        <p class="payentry-subtitle">${exchange ? `Exchange credit from ${returnNo} is locked and applied automatically.` : "Add one or more payment rows. Use a Credit row for any amount that should remain due."}</p></div>
        <button type="button" class="payentry-close" data-action="close-payment-entry" title="Close payment entry">&times;</button>
      </header>
      <div class="payentry-body">
      <div class="payentry-metrics">
        ${metric("Total Bill", total)}
        ${applied > 0 ? metric("Exchange Credit", applied) : emptyHtml}
        ${metric("Allocated", allocatedPaymentTotal(ctx))}
        ${metric("Remaining to Allocate", Math.abs(remaining), remaining === 0 ? " payentry-amount--ok" : " payentry-amount--warn")}
      </div>
      <div class="payentry-toolbar">
        <p class="payentry-tip">${exchange ? "Tip: add Cash, Card, UPI, or Credit only for the balance after exchange credit." : "Tip: to keep part of the invoice unpaid, add a Credit row for the remaining amount."}</p>
        <button type="button" class="pos-outline-button" data-action="add-payment-entry">+ Add Row</button>
      </div>
      <div class="payentry-rows">${paymentRows(ctx).map(rowBlock)}</div>
      ${refund > 0 ? html`<div class="payentry-refund">${metric("Refund to customer", refund)}</div>` : emptyHtml}
      ${cash}
      <label class="payentry-field payentry-notes"><span>Overall Notes</span><textarea class="payentry-textarea" rows="3" placeholder="Optional notes for this checkout" data-payment-notes="true">${vars.paymentNotes}</textarea></label>
      </div>
      ${error ? html`<p class="payentry-alert payentry-alert--error" role="alert">${error}</p>` : emptyHtml}
      <div class="payentry-actions">
        <button type="button" class="pos-outline-button" data-action="close-payment-entry">Cancel</button>
        <button type="button" class="payentry-primary" data-action="confirm-payment-entry"${error ? html` disabled` : emptyHtml}>${label}</button>
      </div>
    </section>
  </div>`;
}

// The aside's sales summary with the bill discount and loyalty, and the payments panel.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, formatMoneyInput, formatPoints, formatTrimmedNumber, roundMoney } from "../../state/money";
import { allowsBillDiscount } from "../../state/totals";
import type { CartTotals } from "../../state/types";
import { availableLoyaltyPoints, getSelectedCustomer, isLoyaltyActive, maxBillDiscountAmount, shouldShowLoyalty } from "../../checkout/clamps";
import type { SalesViewContext } from "./context";

function row(label: string, value: string, extra = ""): SafeHtml {
  return html`<div class="pos-summary-row${extra}"><span>${label}</span><strong>${value}</strong></div>`;
}

function loyaltyCard(ctx: SalesViewContext, totals: CartTotals): SafeHtml {
  if (!shouldShowLoyalty(ctx.payment)) return emptyHtml;
  const s = ctx.state;
  const customer = getSelectedCustomer(ctx.payment);
  const active = isLoyaltyActive(ctx.payment);
  const maxDiscount = roundMoney(s.loyaltyMaxRedeemPerBill * s.loyaltyRedeemValuePerPoint);
  return html`<div class="pos-loyalty-card">
    <h5>Loyalty Points${customer ? ` - ${formatPoints(availableLoyaltyPoints(ctx.payment))} pts available` : ""}</h5>
    <label class="pos-loyalty-row"><span>Redeem Points</span><input class="pos-number-input" type="number" min="0" step="1" value="${s.loyaltyRedeemPoints}" data-loyalty-input="true"${active ? emptyHtml : html` disabled`} /></label>
    <div class="pos-loyalty-row"><span>Applied: ${formatPoints(s.loyaltyRedeemPoints)} pts</span><span>Discount: ${formatMoney(totals.loyaltyDiscount)}</span></div>
    <p class="pos-field-note">1 point = ${formatMoney(s.loyaltyRedeemValuePerPoint)}. Maximum loyalty discount per bill: ${formatMoney(maxDiscount)}. Earn 1 point for every ${formatMoney(s.loyaltyEarnAmountPerPoint)} billed after ${formatMoney(s.loyaltyMinimumBillAmount)}.</p>
  </div>`;
}

export function renderSalesSummary(ctx: SalesViewContext, totals: CartTotals): SafeHtml {
  const s = ctx.state;
  const allowed = allowsBillDiscount(s);
  const max = s.overallDiscountType === "amount" ? maxBillDiscountAmount(ctx.payment) : s.posMaxDiscountPercent;
  const off = allowed ? emptyHtml : html` disabled`;
  return html`<section class="pos-aside-section pos-summary">
    <h4>Sales Summary</h4>
    ${row("Sub Total", formatMoney(totals.subtotal))}
    <div class="pos-summary-row pos-summary-row--discount">
      <span>Discount <small>Applied before GST</small></span>
      <span class="pos-discount-inputs"><input class="pos-number-input" type="number" min="0" step="0.01" max="${max}" value="${formatMoneyInput(s.overallDiscountValue) || "0"}" data-discount-input="true"${off} /><select class="pos-select is-small" data-discount-type="true"${off}><option value="percent"${s.overallDiscountType !== "amount" ? html` selected` : emptyHtml}>%</option><option value="amount"${s.overallDiscountType === "amount" ? html` selected` : emptyHtml}>RS</option></select></span>
    </div>
    <p class="pos-field-note">Manual discount limit: ${formatTrimmedNumber(s.posMaxDiscountPercent)}% combined (items + bill). Loyalty is separate.</p>
    ${loyaltyCard(ctx, totals)}
    ${row("Total Discount", `-${formatMoney(totals.discountAmount)}`, " is-negative")}
    ${row("Taxable Value", formatMoney(totals.taxableValue))}
    ${row("Tax", formatMoney(totals.gstAmount))}
    ${row("Round Off", formatMoney(0))}
  </section>`;
}

/** What is due, kept beside the payment buttons so it never scrolls out of sight. */
function totalBlock(totals: CartTotals): SafeHtml {
  return html`<div class="pos-total-block"><div><span class="pos-total-block__label">Total</span><small>(Items: ${totals.summaryItemCount}, Qty: ${formatTrimmedNumber(totals.summaryQuantity)})</small></div><strong class="pos-total-block__amount" data-bill-total="true">${formatMoney(totals.total)}</strong></div>`;
}

const modes = [
  { action: "checkout-cash", label: "Cash", key: "cash" },
  { action: "checkout-card", label: "Card", key: "card" },
  { action: "checkout-upi", label: "UPI", key: "upi" },
  { action: "checkout-credit", label: "Credit", key: "credit" },
] as const;

function note(text: string): SafeHtml {
  return html`<p class="pos-payments__note" title="${text}">${text}</p>`;
}

/** The payment buttons; with totals (a bill being built or edited) its total above them. */
export function renderPaymentsPanel(ctx: SalesViewContext, label: string, totals: CartTotals | null): SafeHtml {
  const s = ctx.state;
  const total = totals ? totalBlock(totals) : emptyHtml;
  if (ctx.isEditingPostedInvoice()) {
    const busy = ctx.isUpdatingInvoice?.() ?? false;
    return html`<div class="pos-payments">
      ${total}
      <div class="pos-payment-buttons">
        <button type="button" class="pos-primary-button" data-action="update-posted-invoice"${busy ? html` disabled` : emptyHtml}>${busy ? "Updating..." : "Update Invoice"}</button>
        <button type="button" class="pos-outline-button" data-action="cancel-active-invoice-edit">Back to Invoice</button>
      </div>
      ${note("Payment mode stays unchanged while you update the posted invoice. Customer, patient, discounts, and billed items can still be adjusted here.")}
    </div>`;
  }
  const locked = ctx.isActiveBillComplete() || ctx.isReviewingPostedInvoice();
  return html`<div class="pos-payments">
    ${total}
    <div class="pos-payment-buttons">${modes.map((m) => {
      const shortcut = s.posPaymentShortcuts[m.key];
      return html`<button type="button" class="pos-pay-button pos-pay-button--${m.key}" data-action="${m.action}"${locked ? html` disabled` : emptyHtml}><span class="pos-pay-button__label">${m.label}</span>${shortcut ? html`<kbd title="${shortcut}">${shortcut}</kbd>` : emptyHtml}</button>`;
    })}</div>
    ${note(`Active bill: ${label}. Pending sync: ${s.pendingSyncCount}. Drafts queued: ${s.queuedDraftCount}. ${s.notice}`)}
  </div>`;
}

// Opening the payment entry once the bill may be paid.
import type { PaymentMode } from "../state/types";
import { firstBillProblem } from "../state/billChecks";
import { type CheckoutContext, setNotice } from "./context";
import { paymentRows } from "./paymentQueries";
import { initialPaymentRows, syncCashCollected } from "./paymentRows";

export const checkoutBlockers = Object.freeze({
  editingInvoice: "Use Update Invoice to save the current invoice changes.",
  emptyCart: "Add at least one item before checkout.",
  noCustomer: "Select a customer before checkout.",
  noPlaceOfSupply: "Select the place of supply before checkout.",
  noPatient: "Enter patient name before checkout.",
  noDoctor: "Enter doctor name before checkout for RX items.",
});

/** The first reason the active bill cannot be paid, checked in order; null when it can. */
export function checkoutBlocker(ctx: CheckoutContext): string | null {
  return ctx.hooks.billingBlockerMessage() ?? firstBillProblem(ctx.state, () => ctx.hooks.validateCartSerials(), checkoutBlockers);
}

export function beginCheckout(ctx: CheckoutContext, mode: PaymentMode): void {
  const { hooks, vars } = ctx;
  if (!hooks.ensureNotEditingInvoice(checkoutBlockers.editingInvoice)) {
    hooks.render();
    return;
  }
  const blocker = checkoutBlocker(ctx);
  if (blocker) {
    setNotice(ctx, blocker, "warning");
    hooks.render();
    return;
  }
  vars.paymentEntryMode = mode;
  vars.paymentEntryReturnFocus = hooks.activeFocusKey();
  vars.paymentEntries = initialPaymentRows(ctx, mode);
  vars.paymentNotes = "";
  vars.cashCollectedEdited = false;
  vars.editingPaymentEntryKey = null;
  vars.paymentEntryOpen = true;
  const first = paymentRows(ctx)[0];
  if (first) hooks.setPendingFocus({ kind: "payment-entry-amount", entryKey: first.entryKey });
  syncCashCollected(ctx);
  hooks.render();
}

// Checkout and payments: the payment entry, the clamps, the completed sale and finalising a bill.
export type { CheckoutContext, CheckoutFocusTarget, CheckoutHooks, PaymentContext, PaymentHooks, PaymentRow, ToastTone } from "./context";
export {
  allocatedPaymentTotal,
  appliedExchangeCredit,
  billTotal,
  canConfirmPaymentEntry,
  cashChangeAmount,
  cashCollectedAmount,
  cashRowsTotal,
  cashShortfall,
  exchangeRowNote,
  hasExchangeCredit,
  normalizedPaymentEntries,
  paymentConfirmLabel,
  paymentEntryError,
  paymentErrors,
  paymentRows,
  remainingExchangeCredit,
  summarizePayments,
  unallocatedPaymentAmount,
  type PaymentSummary,
} from "./paymentQueries";
export {
  addPaymentRow,
  amountDueForRow,
  closePaymentEntry,
  finishPaymentRowEdit,
  initialPaymentRows,
  isSoleCashRow,
  markPaymentRowEditing,
  rebalancePaymentRows,
  removePaymentRow,
  resetPaymentEntry,
  setCashCollectedInput,
  setPaymentNotes,
  setPaymentRowAmount,
  setPaymentRowMode,
  setPaymentRowReference,
  syncCashCollected,
} from "./paymentRows";
export {
  availableLoyaltyPoints,
  clampBillDiscount,
  clampLineDiscount,
  clampRedeemPoints,
  getDefaultCustomer,
  getDefaultDoctor,
  getSelectedCustomer,
  getSelectedDoctor,
  isLoyaltyActive,
  maxBillDiscountAmount,
  shouldShowLoyalty,
} from "./clamps";
export { buildCompletedSale, buildQueuedCheckoutSummary, postedCheckoutSummary } from "./completedSale";
export { adjustInvoiceProfileContent, buildInvoiceProfile } from "./invoiceProfile";
export { beginCheckout, checkoutBlocker, checkoutBlockers } from "./beginCheckout";
export { finalizeCheckout, isFinalizingCheckout, MSG_NOT_STORED } from "./finalize";
export { commitCheckout, recoverInterruptedCheckouts, CheckoutCommitError } from "./commit";
export { deductSoldStock, dropSoldSerialUnits } from "./stock";
export { checkoutSyncHooks } from "./syncHooks";
export { routeSyncResult } from "./upload";
export { reconcileBillTabs } from "./reconcile";

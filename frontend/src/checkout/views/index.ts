// The checkout views: payment entry, checkout summary, posted-invoice summary, exchange credit card.
export type { CheckoutViewContext } from "./context";
export { renderPaymentEntry } from "./paymentEntry";
export { renderCheckoutSummary } from "./checkoutSummary";
export { checkoutSummaryFromInvoice, renderPostedInvoiceSummary } from "./postedInvoiceSummary";
export { renderExchangeCreditCard } from "./exchangeCreditCard";

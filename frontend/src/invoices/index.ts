// The invoice workspace: the list of posted and local invoices, opening one,
// stepping through them, and the rebuild of a queued sale as an invoice.
export * from "./types";
export * from "./context";
export * from "./entries";
export * from "./list";
export * from "./detail";
export * from "./localRebuild";
export * from "./parties";
export type { InvoiceViewContext } from "./views/context";
export { renderInvoiceDetail, renderLocalInvoiceDetail, renderPostedDetail, renderShownInvoiceDetail } from "./views/detail";
export { renderInvoiceWorkspace, renderTransactionInvoiceWorkspace } from "./views/workspace";
export { renderHeaderInvoiceControls } from "./views/header";

// The invoice workspace: the list of posted and local invoices, opening one,
// stepping through them, the rebuild of a queued sale as an invoice, and the
// corrections of a finalised bill: void, discard, edit and serial conflicts.
export * from "./types";
export * from "./context";
export * from "./entries";
export * from "./list";
export * from "./detail";
export * from "./localRebuild";
export * from "./parties";
export * from "./correctionContext";
export * from "./editStock";
export * from "./updateBody";
export * from "./edit";
export * from "./voids";
export * from "./serialConflict";
export { renderSerialConflictModal } from "./views/serialConflict";
export type { InvoiceViewContext } from "./views/context";
export { renderInvoiceDetail, renderLocalInvoiceDetail, renderPostedDetail, renderShownInvoiceDetail } from "./views/detail";
export { renderInvoiceWorkspace, renderTransactionInvoiceWorkspace } from "./views/workspace";
export { renderHeaderInvoiceControls } from "./views/header";

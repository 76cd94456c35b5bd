// The offline receipt module, loaded on demand (its own chunk) by the local receipt flows.
export { buildOfflineReceiptHtml, receiptMargins, receiptPageSize } from "./document";
export { downloadOfflineReceiptPdf, receiptPdfFileName, receiptPdfPageSize } from "./pdf";
export { defaultInvoiceProfile } from "./profile";
export { receiptTaxRows, receiptBillLabel, formatReceiptMoney } from "./values";
export type { ReceiptTaxRow } from "./values";

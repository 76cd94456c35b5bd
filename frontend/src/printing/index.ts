// Printing and receipts: server documents (print, preview, PDF), the print
// settings and auto print. The offline receipt module is loaded on demand.
import { runPendingAutoPrint } from "./autoPrint";
import type { PrintingContext } from "./context";
import { downloadLocalReceiptPdf, previewLocalReceipt, printLocalReceipt } from "./localReceipt";
import { closePrintPreview, previewPostedInvoice } from "./preview";
import { downloadServerPdf, printServerDocument } from "./serverDocuments";
import { renderPrintSettingsDialog, savePrintSettings } from "./settings";
import type { SafeHtml } from "../state/html";

export type { PrintingContext, PrintToastTone } from "./context";
export { scheduleAutoPrint, runPendingAutoPrint } from "./autoPrint";
export { downloadLocalReceiptPdf, loadLocalReceiptSale, loadReceiptModule, previewLocalReceipt, printLocalReceipt } from "./localReceipt";
export { closePrintPreview, openPrintPreview, previewPostedInvoice } from "./preview";
export { downloadServerPdf, fetchDocument, printServerDocument } from "./serverDocuments";
export { renderPrintSettingsDialog, savePrintSettings } from "./settings";
export { renderDownloadLink, renderPrintLink, renderReceiptActions, safeHref, type LinkContext } from "./links";
export {
  desktopDocumentUrl,
  embeddedPrintUrl,
  isTenantOrigin,
  postedInvoicePdfUrl,
  postedInvoicePrintUrl,
  resolveTenantUrl,
} from "./urls";
export {
  applyPreviewColorMode,
  applyPrintColorMode,
  documentErrorMessage,
  documentRequestHeaders,
  downloadFileName,
  fileNameFromUrl,
  withTenantBaseHref,
} from "./documents";
export { safeDownloadName } from "./fileNames";
export { ensurePrintFrame, PRINT_FRAME_ID } from "./printFrame";

/** The shell's printing handlers (same names as its handler table), bound to one context. */
export function printingHandlers(ctx: PrintingContext) {
  return {
    printServerDocument: (url: string) => printServerDocument(ctx, url),
    downloadServerPdf: (url: string) => downloadServerPdf(ctx, url),
    previewPostedInvoice: (invoiceId: number, label: string) => previewPostedInvoice(ctx, invoiceId, label || "Invoice"),
    printLocalReceipt: (reference: string) => printLocalReceipt(ctx, reference),
    previewLocalReceipt: (reference: string) => previewLocalReceipt(ctx, reference),
    downloadLocalReceiptPdf: (reference: string) => downloadLocalReceiptPdf(ctx, reference),
    closePrintPreview: (focusBack: boolean) => closePrintPreview(ctx, focusBack),
    isPrintPreviewOpen: () => ctx.vars.previewDialog instanceof HTMLDialogElement,
    runAutoPrint: (pending: unknown) => {
      ctx.vars.pendingAutoPrint = pending;
      return runPendingAutoPrint(ctx);
    },
    savePrintSettings: () => savePrintSettings(ctx),
  };
}

export function printingViews(ctx: PrintingContext): { printSettings(): SafeHtml } {
  return { printSettings: () => renderPrintSettingsDialog(ctx) };
}

// Printing a bill by itself once the server has accepted it: at most once per
// invoice number in a row, after the next render has placed the new screen.
import { tenantBaseUrl, type PrintingContext } from "./context";
import { printServerDocument } from "./serverDocuments";
import { postedInvoicePrintUrl } from "./urls";

export function scheduleAutoPrint(ctx: PrintingContext, invoiceId: unknown, invoiceNumber: unknown): void {
  const url = postedInvoicePrintUrl(invoiceId, tenantBaseUrl(ctx));
  const key = typeof invoiceNumber === "string" ? invoiceNumber.trim() : invoiceNumber == null ? "" : String(invoiceNumber).trim();
  if (!url || key === "" || key === ctx.vars.lastAutoPrintKey) return;
  ctx.vars.pendingAutoPrint = url;
  ctx.vars.lastAutoPrintKey = key;
}

/** Called at the end of every render of the ready screen. */
export function runPendingAutoPrint(ctx: PrintingContext): Promise<void> | null {
  const url = ctx.vars.pendingAutoPrint;
  if (typeof url !== "string" || url === "") return null;
  ctx.vars.pendingAutoPrint = null;
  return printServerDocument(ctx, url);
}

// Print, preview and PDF of a bill that exists only in the local queue, through
// the receipt module (its own chunk, loaded on first use).
import { isActiveScope } from "../state/scope";
import type { CompletedSale } from "../state/types";
import { desktopApp, notify, type PrintingContext } from "./context";
import { applyPreviewColorMode, applyPrintColorMode } from "./documents";
import { openPrintPreview } from "./preview";
import { delay, documentSettled } from "./printFrame";
import { saveFile } from "./saveFile";
import { printFailureText, printOnHost } from "./serverDocuments";

export type ReceiptModule = typeof import("./receipt/index");

let receiptModule: Promise<ReceiptModule> | null = null;

export function loadReceiptModule(): Promise<ReceiptModule> {
  if (!receiptModule) {
    receiptModule = import("./receipt/index").catch((error: unknown) => {
      receiptModule = null;
      throw error;
    });
  }
  return receiptModule;
}

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

/** The queued sale by queue reference, payload reference or bill number, with its profile brought up to date. */
export async function loadLocalReceiptSale(ctx: PrintingContext, reference: string): Promise<CompletedSale | null> {
  const ref = text(reference);
  if (ref === "") return null;
  const records = await ctx.loadCompletedSales(ctx.vars.operationalScope);
  const record = records.find((r) => r.saleRef === ref || text(r.payload?.reference) === ref || text(r.payload?.billNo) === ref);
  if (!record?.payload) return null;
  const sale: CompletedSale = { ...record.payload };
  const profile = sale.invoiceProfile ?? ctx.buildInvoiceProfile?.() ?? null;
  if (profile) sale.invoiceProfile = ctx.adjustInvoiceProfileContent ? ctx.adjustInvoiceProfileContent(profile) : profile;
  else delete sale.invoiceProfile;
  return sale;
}

function color(ctx: PrintingContext): boolean {
  return ctx.vars.printSettings.color !== false;
}

async function printInPopup(popup: Window, html: string): Promise<void> {
  popup.document.open();
  popup.document.write(html);
  popup.document.close();
  popup.addEventListener("afterprint", () => popup.close(), { once: true });
  await documentSettled(popup.document);
  await delay(500);
  popup.focus();
  popup.print();
}

export async function printLocalReceipt(ctx: PrintingContext, reference: string): Promise<void> {
  const desktop = desktopApp(ctx);
  // Opened before anything is awaited, while the click still counts as a user gesture.
  const popup = desktop ? null : window.open("", "_blank");
  try {
    const sale = await loadLocalReceiptSale(ctx, reference);
    if (!sale) {
      popup?.close();
      notify(ctx, "The saved local invoice details are not available for printing.");
      return;
    }
    const receipt = await loadReceiptModule();
    const documentHtml = applyPrintColorMode(receipt.buildOfflineReceiptHtml(sale), color(ctx));
    if (desktop) {
      await printOnHost(documentHtml, "");
    } else if (!popup) {
      notify(ctx, "Allow pop-ups for this page to print the saved invoice.");
    } else {
      await printInPopup(popup, documentHtml);
    }
  } catch (error) {
    popup?.close();
    console.error("Desktop invoice print failed", error);
    notify(ctx, printFailureText(error));
  } finally {
    ctx.render();
  }
}

export async function previewLocalReceipt(ctx: PrintingContext, reference: string): Promise<void> {
  const scope = ctx.vars.operationalScope;
  if (!scope) return;
  try {
    const sale = await loadLocalReceiptSale(ctx, reference);
    if (!isActiveScope(ctx.vars, scope)) return;
    if (!sale) {
      ctx.showToast("The saved local invoice is unavailable for preview.", "warning");
      ctx.render();
      return;
    }
    const receipt = await loadReceiptModule();
    if (!isActiveScope(ctx.vars, scope)) return;
    const label = text(sale.billNo) || text(reference);
    openPrintPreview(ctx, applyPreviewColorMode(receipt.buildOfflineReceiptHtml(sale), color(ctx)), label);
  } catch (error) {
    if (!isActiveScope(ctx.vars, scope)) return;
    console.error("Local invoice preview failed", error);
    ctx.showToast("The saved local invoice could not be previewed.", "warning");
  }
  ctx.render();
}

export async function downloadLocalReceiptPdf(ctx: PrintingContext, reference: string): Promise<void> {
  const sale = await loadLocalReceiptSale(ctx, reference);
  if (!sale) {
    notify(ctx, "The saved local invoice details are not available for download.");
    ctx.render();
    return;
  }
  try {
    const receipt = await loadReceiptModule();
    await receipt.downloadOfflineReceiptPdf(sale, (blob, name) => saveFile(blob, name, desktopApp(ctx)));
    notify(ctx, `${text(sale.billNo) || text(reference) || "Invoice"} downloaded to Downloads.`, "info");
  } catch (error) {
    // A receipt that fails to render shows no notice; the point of sale carries on.
    console.error("Local invoice PDF failed", error);
  }
  ctx.render();
}

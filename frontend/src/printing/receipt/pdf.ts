// The receipt as a PDF file: laid out off-screen in the live page, rasterised
// and written by jsPDF (with html2canvas), which are loaded only here.
import type { CompletedSale, InvoiceProfile } from "../../state/types";
import { saveFile, type SavedFile } from "../saveFile";
import { receiptBody, receiptStyles } from "./document";
import { isThermal, receiptProfile } from "./profile";
import { receiptBillLabel, receiptNumber } from "./values";

export const PX_PER_MM = 3.7795275591;
const ROOT_CLASS = "offline-receipt-pdf";

/** "INV/2025-26/00012" gives "INV-2025-26-00012.pdf". */
export function receiptPdfFileName(sale: Pick<CompletedSale, "billNo" | "reference">): string {
  return `${receiptBillLabel(sale).replace(/[^A-Za-z0-9_-]+/g, "-")}.pdf`;
}

/** The receipt rules limited to the off-screen container, so the page itself is untouched. */
export function scopedReceiptStyles(profile: InvoiceProfile): string {
  const root = `.${ROOT_CLASS}`;
  return receiptStyles(profile)
    .split("\n")
    .filter((rule) => !rule.startsWith("@page") && !rule.startsWith(":root"))
    .map((rule) => {
      const open = rule.indexOf("{");
      const selectors = rule
        .slice(0, open)
        .split(",")
        .map((s) => (s === "body" ? root : s === "*" ? `${root},${root} *` : `${root} ${s}`));
      return `${selectors.join(",")}${rule.slice(open)}`;
    })
    .join("\n");
}

export interface ReceiptPageSize {
  widthMm: number;
  heightMm: number;
  orientation: "landscape" | "portrait";
}

/** Thermal: one page as long as the content plus 8 mm; classic: the template's height, else A4. */
export function receiptPdfPageSize(profile: InvoiceProfile, contentHeightPx: number): ReceiptPageSize {
  const widthMm = receiptNumber(profile.template?.width_mm);
  const templateHeight = profile.template?.height_mm;
  const heightMm = isThermal(profile)
    ? Math.max(receiptNumber(templateHeight), contentHeightPx / PX_PER_MM + 8)
    : templateHeight === null || templateHeight === undefined ? 297 : receiptNumber(templateHeight);
  return { widthMm, heightMm, orientation: widthMm > heightMm ? "landscape" : "portrait" };
}

/** Makes the PDF of one sale and hands it to the download; the container goes in every case. */
export async function downloadOfflineReceiptPdf(
  sale: CompletedSale,
  save: (blob: Blob, fileName: string) => Promise<SavedFile> = saveFile,
): Promise<SavedFile> {
  const profile = receiptProfile(sale.invoiceProfile);
  const widthMm = receiptNumber(profile.template?.width_mm);
  const container = document.createElement("div");
  container.className = ROOT_CLASS;
  container.setAttribute("aria-hidden", "true");
  container.style.cssText =
    `position:fixed;left:0;top:0;z-index:-1;background:#ffffff;pointer-events:none;width:${widthMm}mm;`;
  container.innerHTML = `<style>${scopedReceiptStyles(profile)}</style>${receiptBody(sale, profile)}`;
  document.body.appendChild(container);
  try {
    const { jsPDF } = await import("jspdf");
    const size = receiptPdfPageSize(profile, container.scrollHeight);
    const pdf = new jsPDF({ unit: "mm", format: [size.widthMm, size.heightMm], orientation: size.orientation });
    await pdf.html(container, {
      x: 0,
      y: 0,
      width: size.widthMm,
      windowWidth: Math.round(size.widthMm * PX_PER_MM),
      autoPaging: isThermal(profile) ? false : "text",
      html2canvas: { scale: 1, useCORS: true, backgroundColor: "#ffffff" },
    });
    const blob = pdf.output("blob");
    return await save(blob, receiptPdfFileName(sale));
  } finally {
    container.remove();
  }
}

// The receipt as a PDF file: laid out off-screen in the live page, rasterised
// and written by jsPDF (with html2canvas), which are loaded only here.
import type { CompletedSale, InvoiceProfile } from "../../state/types";
import { saveFile, type SavedFile } from "../saveFile";
import { receiptBody, receiptStyles } from "./document";
import { isThermal, receiptProfile } from "./profile";
import { appearanceNumber, receiptBillLabel, receiptNumber } from "./values";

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
    : receiptNumber(templateHeight) > 0 ? receiptNumber(templateHeight) : 297;
  return { widthMm, heightMm, orientation: widthMm > heightMm ? "landscape" : "portrait" };
}

/** The blocks a page break may fall between: table rows, the summary and the footer. */
const KEEP_WHOLE = ".classic__header, .classic tr, .classic__summary, .classic__footer";

/**
 * Moves every block that would cross the foot of a page to the top of the
 * next one by putting a blank gap in front of it, so the writer's page cuts
 * fall on white space only. Heights are in the container's CSS pixels.
 */
export function keepBlocksOnPages(container: HTMLElement, pagePx: number, gapPx: number): void {
  if (!(pagePx > 2 * gapPx)) return;
  const origin = () => container.getBoundingClientRect().top;
  for (const block of Array.from(container.querySelectorAll<HTMLElement>(KEEP_WHOLE))) {
    const box = block.getBoundingClientRect();
    const top = box.top - origin();
    const bottom = box.bottom - origin();
    const page = Math.floor(top / pagePx);
    const limit = (page + 1) * pagePx - gapPx;
    if (bottom <= limit || bottom - top > pagePx - 2 * gapPx) continue;
    const height = (page + 1) * pagePx + gapPx - top;
    const spacer = block.ownerDocument.createElement(block.tagName === "TR" ? "tr" : "div");
    spacer.className = "receipt-page-gap";
    if (block.tagName === "TR") {
      const cell = block.ownerDocument.createElement("td");
      cell.colSpan = 99;
      cell.style.cssText = `height:${height}px;padding:0;border:0;background:#fff`;
      spacer.appendChild(cell);
    } else {
      spacer.style.cssText = `height:${height}px`;
    }
    block.before(spacer);
  }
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
    const windowWidth = Math.round(size.widthMm * PX_PER_MM);
    const thermal = isThermal(profile);
    if (!thermal) {
      // The writer draws size.widthMm / windowWidth mm per CSS pixel.
      const pxPerMm = windowWidth / size.widthMm;
      keepBlocksOnPages(container, size.heightMm * pxPerMm, appearanceNumber(profile.appearance, "classic_padding_mm", 7) * pxPerMm);
    }
    const pdf = new jsPDF({ unit: "mm", format: [size.widthMm, size.heightMm], orientation: size.orientation });
    await pdf.html(container, {
      x: 0,
      y: 0,
      width: size.widthMm,
      windowWidth,
      // Page cuts fall in the gaps made above. The writer's own "text" paging
      // shifts later text but not the lines and boxes drawn around it.
      autoPaging: thermal ? false : "slice",
      // No scale of our own here: the writer draws width / windowWidth mm per
      // CSS pixel, and a scale given to the rasteriser would replace that.
      html2canvas: { useCORS: true, backgroundColor: "#ffffff" },
    });
    const blob = pdf.output("blob");
    return await save(blob, receiptPdfFileName(sale));
  } finally {
    container.remove();
  }
}

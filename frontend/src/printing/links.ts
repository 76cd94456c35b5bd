// Print and download links of the checkout summary, invoice detail and return views.
import { html, type SafeHtml } from "../state/html";
import { desktopDocumentUrl } from "./urls";

export interface LinkContext {
  desktop: boolean;
  baseUrl: string;
  pageUrl: string;
}

/** Server-given addresses keep to http(s) or relative paths; anything else (javascript:, data:) becomes "#". */
export function safeHref(url: string): string {
  const text = String(url ?? "").trim();
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(text.replace(/[\u0000-\u0020]/g, ""));
  return scheme && !/^https?$/i.test(scheme[1]) ? "#" : text;
}

export function renderPrintLink(lc: LinkContext, url: string, cssClass: string, label: string): SafeHtml {
  const desktopUrl = lc.desktop ? desktopDocumentUrl(url, "print", lc.baseUrl, lc.pageUrl) : null;
  if (desktopUrl) {
    return html`<a class="${cssClass}" href="${safeHref(url)}" data-action="desktop-print-url" data-print-url="${desktopUrl}">${label}</a>`;
  }
  return html`<a class="${cssClass}" href="${safeHref(url)}" target="_blank" rel="noopener noreferrer">${label}</a>`;
}

export function renderDownloadLink(lc: LinkContext, url: string, cssClass: string, label: string): SafeHtml {
  const path = desktopDocumentUrl(url, "pdf", lc.baseUrl, lc.pageUrl);
  return path
    ? html`<a class="${cssClass}" href="${safeHref(url)}" data-action="desktop-download-url" data-download-url="${path}">${label}</a>`
    : html`<a class="${cssClass}" href="${safeHref(url)}">${label}</a>`;
}

export function renderReceiptActions(
  lc: LinkContext,
  printUrl: string | null,
  pdfUrl: string | null,
  summary: { reference: string },
): SafeHtml {
  const primary = "summary-action-link";
  const secondary = "summary-action-link summary-action-link--secondary";
  return html`${printUrl
    ? renderPrintLink(lc, printUrl, primary, "Print Bill")
    : html`<button type="button" class="${primary}" data-action="print-local-receipt" data-reference="${summary.reference}">Print Bill</button>`}${pdfUrl
    ? renderDownloadLink(lc, pdfUrl, secondary, "Download PDF")
    : html`<button type="button" class="${secondary}" data-action="download-local-receipt" data-reference="${summary.reference}">Download PDF</button>`}`;
}

// Printing and downloading the server's own documents of invoices and returns.
import { invoke } from "../platform/bridge";
import { fetchWithinOrigin, RedirectRefusedError } from "../tenant/redirects";
import {
  desktopApp,
  errorText,
  fetchFn,
  notify,
  pageUrl,
  tenantBaseUrl,
  type PrintingContext,
} from "./context";
import {
  applyPrintColorMode,
  documentErrorMessage,
  documentRequestHeaders,
  DOCUMENT_ACCEPT,
  downloadFileName,
  withTenantBaseHref,
} from "./documents";
import { FileKindError } from "./fileNames";
import { delay, ensurePrintFrame, loadIntoFrame } from "./printFrame";
import { saveFile } from "./saveFile";
import { desktopDocumentUrl, embeddedPrintUrl, isTenantOrigin } from "./urls";

const SERVER_NOT_PDF = "The server sent a file that is not a PDF document, so it was not saved.";

/**
 * GET a document. The bearer token goes only to the tenant's own origin, and
 * its request follows no redirect away from it; any other http(s) address is
 * fetched without it, and other schemes are refused.
 */
export async function fetchDocument(
  ctx: PrintingContext,
  address: string,
  headers: Record<string, string>,
  fallback: string,
): Promise<Response> {
  let target: URL;
  try {
    target = new URL(address, pageUrl(ctx));
  } catch {
    throw new Error(fallback);
  }
  if (target.protocol !== "http:" && target.protocol !== "https:") throw new Error(fallback);
  if (!isTenantOrigin(target.href, tenantBaseUrl(ctx))) {
    return fetchFn(ctx)(target.href, { method: "GET", mode: "cors", credentials: "omit", headers: { Accept: DOCUMENT_ACCEPT } });
  }
  return fetchWithinOrigin(fetchFn(ctx), target.href, { method: "GET", mode: "cors", credentials: "omit", headers });
}

export const PRINT_FALLBACK = "Unable to open the print dialog right now.";

/** A print job the host could not carry out, with its cause worded for the cashier. */
export class PrintJobError extends Error {}

/**
 * The host gives its causes as whole sentences ("No default printer is set up
 * on this computer."); its argument and permission errors are not for the
 * counter and leave the general text.
 */
function cashierCause(error: unknown): string {
  const text = errorText(error).trim();
  return /^[A-Z][^]*\.$/.test(text) && !/plugin/i.test(text) ? text : "";
}

/** What the toast says when printing failed: the host's cause, else the general text. */
export function printFailureText(error: unknown): string {
  return error instanceof PrintJobError ? error.message : PRINT_FALLBACK;
}

/** Silent print: the host renders it with script off and no bridge, to the default printer. */
export async function printOnHost(html: string, baseUrl: string): Promise<void> {
  try {
    await invoke("plugin:printing|print_html", baseUrl ? { html, baseUrl } : { html });
  } catch (error) {
    const cause = cashierCause(error);
    throw cause ? new PrintJobError(cause) : error;
  }
}

function printInFrame(frame: HTMLIFrameElement, html: string, onFailure: (error: unknown) => void): void {
  loadIntoFrame(frame, html, () => {
    void delay(250).then(() => {
      try {
        // The frame's own print() prints its document; focusing the frame first
        // would take the keyboard from the field the cashier is typing in.
        frame.contentWindow?.print();
      } catch (error) {
        onFailure(error);
      }
    });
  });
}

export async function printServerDocument(ctx: PrintingContext, url: string): Promise<void> {
  const session = ctx.session();
  const headers = documentRequestHeaders(session?.token);
  if (!headers) {
    notify(ctx, "Desktop session token is not available for printing.");
    ctx.render();
    return;
  }
  const desktop = desktopApp(ctx);
  const frame = desktop ? null : ensurePrintFrame();
  if (!desktop && !frame) {
    notify(ctx, "The print frame is not available right now.");
    ctx.render();
    return;
  }
  const baseUrl = tenantBaseUrl(ctx);
  const printFailed = (error: unknown) => {
    console.error("Desktop invoice print failed", error);
    notify(ctx, printFailureText(error));
    ctx.render();
  };
  let documentHtml: string;
  try {
    const fallback = "Unable to load the invoice print view right now.";
    const address = desktopDocumentUrl(url, "print", baseUrl, pageUrl(ctx)) ?? embeddedPrintUrl(url, pageUrl(ctx), ctx.now?.());
    const response = await fetchDocument(ctx, address, headers, fallback);
    if (!response.ok) throw new Error(await documentErrorMessage(response, fallback));
    documentHtml = applyPrintColorMode(withTenantBaseHref(await response.text(), baseUrl), ctx.vars.printSettings.color !== false);
  } catch (error) {
    console.error("Desktop invoice print failed", error);
    notify(ctx, errorText(error) || PRINT_FALLBACK);
    ctx.render();
    return;
  }
  if (desktop) {
    try {
      await printOnHost(documentHtml, baseUrl);
    } catch (error) {
      printFailed(error);
      return;
    }
  } else if (frame) {
    printInFrame(frame, documentHtml, printFailed);
  }
  ctx.render();
}

export async function downloadServerPdf(ctx: PrintingContext, url: string): Promise<void> {
  const headers = documentRequestHeaders(ctx.session()?.token);
  if (!headers) {
    notify(ctx, "Desktop session token is not available for downloads.");
    ctx.render();
    return;
  }
  try {
    const fallback = "Unable to download the PDF right now.";
    const address = desktopDocumentUrl(url, "pdf", tenantBaseUrl(ctx), pageUrl(ctx)) ?? url;
    const response = await fetchDocument(ctx, address, headers, fallback);
    if (!response.ok) throw new Error(`PDF request failed with status ${response.status}`);
    const blob = await response.blob();
    const saved = await saveFile(blob, downloadFileName(response.headers.get("Content-Disposition"), url), desktopApp(ctx));
    notify(ctx, `${saved.fileName} downloaded to Downloads.`, "info");
  } catch (error) {
    console.error("Desktop PDF download failed", error);
    notify(
      ctx,
      error instanceof FileKindError ? SERVER_NOT_PDF : error instanceof RedirectRefusedError ? error.message : "Unable to download the PDF right now.",
    );
  }
  ctx.render();
}

// The print preview: a modal dialog outside the rendered root with a frame
// sandboxed with no permissions, so nothing in the document runs.
import { isOfflineConnection } from "../state/display";
import { isActiveScope } from "../state/scope";
import { errorText, fetchFn, tenantBaseUrl, type PrintingContext } from "./context";
import { applyPreviewColorMode, documentErrorMessage, documentRequestHeaders, withTenantBaseHref } from "./documents";
import { isTenantOrigin, resolveTenantUrl } from "./urls";
import { positiveSafeId } from "../tenant/pathIds";
import { fetchWithinOrigin } from "../tenant/redirects";

export const PREVIEW_LOADING_HTML =
  '<!DOCTYPE html><html><head><meta charset="utf-8"></head>' +
  '<body style="font:16px Arial, sans-serif;padding:24px;color:#475467;">Loading invoice preview...</body></html>';

const PREVIEW_FALLBACK = "Unable to load the invoice preview.";

function currentPreview(ctx: PrintingContext): HTMLDialogElement | null {
  const d = ctx.vars.previewDialog;
  return d instanceof HTMLDialogElement ? d : null;
}

function focusPreviewTrigger(): void {
  document.querySelector<HTMLElement>('[data-action="preview-invoice"], [data-action="preview-local-receipt"]')?.focus();
}

function removeDialog(ctx: PrintingContext, dialog: HTMLDialogElement, returnFocus: boolean): void {
  const wasCurrent = ctx.vars.previewDialog === dialog;
  if (wasCurrent) ctx.vars.previewDialog = null;
  if (dialog.open) dialog.close();
  dialog.remove();
  if (wasCurrent && returnFocus) focusPreviewTrigger();
}

export function closePrintPreview(ctx: PrintingContext, returnFocus: boolean): void {
  const dialog = currentPreview(ctx);
  if (dialog) removeDialog(ctx, dialog, returnFocus);
  else ctx.vars.previewDialog = null;
}

/** The preview frame's document (the loading page until one is given). */
export function setPreviewDocument(dialog: HTMLDialogElement, html: string): void {
  const frame = dialog.querySelector("iframe");
  if (frame) frame.srcdoc = html;
}

export function openPrintPreview(ctx: PrintingContext, html: string | null, label: string): HTMLDialogElement {
  closePrintPreview(ctx, false);
  const dialog = document.createElement("dialog");
  dialog.className = "desktop-invoice-preview";
  dialog.setAttribute("aria-label", `Print preview for ${label}`);
  const header = document.createElement("div");
  header.className = "desktop-invoice-preview__header";
  const title = document.createElement("strong");
  title.textContent = `Print Preview - ${label}`;
  const close = document.createElement("button");
  close.type = "button";
  close.textContent = "Close";
  header.append(title, close);
  const frame = document.createElement("iframe");
  frame.title = `Invoice ${label} print preview`;
  frame.setAttribute("sandbox", "");
  frame.srcdoc = html ?? PREVIEW_LOADING_HTML;
  dialog.append(header, frame);
  close.addEventListener("click", () => removeDialog(ctx, dialog, true));
  dialog.addEventListener("click", (event) => {
    if (event.target === dialog) removeDialog(ctx, dialog, true);
  });
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    removeDialog(ctx, dialog, true);
  });
  document.body.appendChild(dialog);
  ctx.vars.previewDialog = dialog;
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
  close.focus();
  return dialog;
}

export async function previewPostedInvoice(ctx: PrintingContext, invoiceId: unknown, invoiceNo: string): Promise<void> {
  const id = positiveSafeId(invoiceId);
  if (id === null) return;
  if (isOfflineConnection(ctx.posState.connection)) {
    ctx.showToast("Reconnect to preview this server invoice.", "warning");
    ctx.render();
    return;
  }
  const headers = documentRequestHeaders(ctx.session()?.token);
  const scope = ctx.vars.operationalScope;
  const address = resolveTenantUrl(`/desktop/invoices/${id}/print`, tenantBaseUrl(ctx));
  if (!headers || !scope || !address) {
    ctx.showToast("Desktop session token is not available for preview.", "warning");
    ctx.render();
    return;
  }
  const dialog = openPrintPreview(ctx, null, invoiceNo);
  try {
    const init: RequestInit = { method: "GET", mode: "cors", credentials: "omit" };
    const response = isTenantOrigin(address, tenantBaseUrl(ctx))
      ? await fetchWithinOrigin(fetchFn(ctx), address, { ...init, headers })
      : await fetchFn(ctx)(address, init);
    if (!isActiveScope(ctx.vars, scope)) return;
    if (!response.ok) throw new Error(await documentErrorMessage(response, PREVIEW_FALLBACK));
    const text = await response.text();
    if (!isActiveScope(ctx.vars, scope)) return;
    const documentHtml = applyPreviewColorMode(withTenantBaseHref(text, tenantBaseUrl(ctx)), ctx.vars.printSettings.color !== false);
    if (ctx.vars.previewDialog === dialog) setPreviewDocument(dialog, documentHtml);
  } catch (error) {
    if (!isActiveScope(ctx.vars, scope)) return;
    console.error("Desktop invoice preview failed", error);
    if (ctx.vars.previewDialog === dialog) removeDialog(ctx, dialog, true);
    ctx.showToast(errorText(error) || PREVIEW_FALLBACK, "warning");
  }
  ctx.render();
}

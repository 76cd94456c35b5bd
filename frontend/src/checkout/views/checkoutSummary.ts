// The card that replaces the bill's editable aside once the bill is finalised.
import { formatDateTime } from "../../state/dates";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { postedInvoicePdfUrl, postedInvoicePrintUrl, resolveTenantUrl } from "../../printing/urls";
import { renderDownloadLink, renderPrintLink, renderReceiptActions, safeHref } from "../../printing/links";
import type { CheckoutViewContext } from "./context";
import { billDetails, paymentSection, startNewBillButton, summaryBanner, summaryRow } from "./summaryParts";

function exchangeLinks(ctx: CheckoutViewContext): SafeHtml {
  const context = ctx.state.exchangeContext;
  if (!context) return emptyHtml;
  const lc = ctx.links();
  const open = resolveTenantUrl(context.invoicePath, lc.baseUrl);
  const print = resolveTenantUrl(context.printPath, lc.baseUrl);
  const pdf = resolveTenantUrl(context.pdfPath, lc.baseUrl);
  return html`<div class="summary-links">
    ${open ? html`<a class="summary-action-link summary-action-link--secondary" href="${safeHref(open)}" target="_blank" rel="noopener noreferrer">Open Return Bill</a>` : emptyHtml}
    ${print ? renderPrintLink(lc, print, "summary-action-link summary-action-link--secondary", "Print Return") : emptyHtml}
    ${pdf ? renderDownloadLink(lc, pdf, "summary-action-link summary-action-link--secondary", "Download PDF") : emptyHtml}
  </div>`;
}

export function renderCheckoutSummary(ctx: CheckoutViewContext): SafeHtml {
  const s = ctx.state.checkoutSummary;
  if (!s) return emptyHtml;
  const posted = s.status === "posted";
  const number = (s.invoiceNumber ?? "").trim() || s.reference;
  const banner = summaryBanner(
    s,
    html`${summaryRow(posted ? "Invoice Number" : "Local Reference", number)}${summaryRow(posted ? "Invoiced On" : "Saved On", s.postedAtLabel || formatDateTime(ctx.now()))}`,
  );
  const exchange =
    s.exchangeCreditAmount > 0
      ? html`<div class="summary-section summary-section--exchange">
          <h4 class="summary-section__title">Exchange Credit</h4>
          <p class="summary-note">${s.exchangeSalesReturnNo || "Linked sales return"} was used against this replacement bill.</p>
          ${exchangeLinks(ctx)}
        </div>`
      : emptyHtml;
  const pending = posted
    ? emptyHtml
    : s.syncError
      ? html`<p class="summary-note summary-note--warning">Sync needs attention: ${s.syncError}</p>`
      : html`<p class="summary-note summary-note--pending">Waiting for server sync. You can print or download the local receipt now; the server invoice document becomes available after sync.</p>`;
  const lc = ctx.links();
  const hasId = s.invoiceId !== null && s.invoiceId !== undefined && Number(s.invoiceId) > 0;
  const actions = renderReceiptActions(
    lc,
    hasId ? postedInvoicePrintUrl(s.invoiceId, lc.baseUrl) : null,
    hasId ? postedInvoicePdfUrl(s.invoiceId, lc.baseUrl) : null,
    s,
  );
  return html`<section class="pos-success-card" data-checkout-summary="${s.status}">
    ${banner}
    ${paymentSection(s, { entries: true, exchange: true, refund: true, showCash: true })}
    ${exchange}
    ${billDetails(s, ctx.state.tenantIndustry === "pharmacy", false)}
    ${pending}
    <div class="summary-actions">${actions}${startNewBillButton()}</div>
  </section>`;
}

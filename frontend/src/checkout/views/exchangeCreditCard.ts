// The exchange credit card of the billing aside.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, roundMoney } from "../../state/money";
import { resolveTenantUrl } from "../../printing/urls";
import { renderDownloadLink, safeHref } from "../../printing/links";
import { appliedExchangeCredit, hasExchangeCredit, remainingExchangeCredit } from "../paymentQueries";
import type { CheckoutViewContext } from "./context";

function figure(label: string, amount: number): SafeHtml {
  return html`<div class="exchange-credit-figure"><span>${label}</span><strong>${formatMoney(amount)}</strong></div>`;
}

function newWindowLink(url: string | null, label: string): SafeHtml {
  return url
    ? html`<a class="exchange-credit-link" href="${safeHref(url)}" target="_blank" rel="noopener noreferrer">${label}</a>`
    : emptyHtml;
}

export function renderExchangeCreditCard(ctx: CheckoutViewContext, total: number): SafeHtml {
  const context = ctx.state.exchangeContext;
  if (!context || !hasExchangeCredit(ctx)) return emptyHtml;
  const applied = appliedExchangeCredit(ctx, total);
  const balance = roundMoney(Math.max(0, total - applied));
  const refund = remainingExchangeCredit(ctx, total);
  const lc = ctx.links();
  const pdf = resolveTenantUrl(context.pdfPath, lc.baseUrl);
  return html`<section class="exchange-credit-card">
    <div class="exchange-credit-head">
      <div>
        <span class="exchange-credit-eyebrow">Exchange Credit</span>
        <h4 class="exchange-credit-title">${context.salesReturnNo}</h4>
        <p class="exchange-credit-text">Linked from ${context.sourceInvoiceNo}. The credit will be applied automatically when you complete this replacement bill.</p>
      </div>
      <strong class="exchange-credit-amount">${formatMoney(context.creditAmount)}</strong>
    </div>
    <div class="exchange-credit-figures">${figure("Applied Now", applied)}${figure("Bill Balance", balance)}${figure("Refund Due", refund)}</div>
    <div class="exchange-credit-links">
      ${newWindowLink(resolveTenantUrl(context.invoicePath, lc.baseUrl), "Open Return Bill")}
      ${newWindowLink(resolveTenantUrl(context.printPath, lc.baseUrl), "Print Return")}
      ${pdf ? renderDownloadLink(lc, pdf, "exchange-credit-link", "Download PDF") : emptyHtml}
    </div>
  </section>`;
}

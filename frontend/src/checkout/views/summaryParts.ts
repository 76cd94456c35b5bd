// Pieces shared by the checkout summary and the posted-invoice summary cards.
import { emptyHtml, html, type HtmlValue, type SafeHtml } from "../../state/html";
import { formatMoney, formatPoints, formatTrimmedNumber } from "../../state/money";
import type { CheckoutSummary } from "../../state/types";

export function summaryRow(label: string, value: HtmlValue, extra = ""): SafeHtml {
  const title = typeof value === "string" ? value : "";
  return html`<div class="summary-row${extra}"><span class="summary-row__label">${label}</span><strong class="summary-row__value" title="${title}">${value}</strong></div>`;
}

export function summaryBanner(s: CheckoutSummary, rows: SafeHtml): SafeHtml {
  return html`<div class="pos-success-banner">
    <span class="pos-success-check" aria-hidden="true">&#10003;</span>
    <div class="pos-success-text"><h3 class="pos-success-title">${s.title || "Paid Successfully"}</h3>${s.subtitle ? html`<p class="pos-success-subtitle">${s.subtitle}</p>` : emptyHtml}</div>
  </div>
  <div class="summary-section">${rows}</div>`;
}

export interface PaymentSectionOptions {
  entries: boolean;
  exchange: boolean;
  refund: boolean;
  showCash: boolean;
}

export function paymentSection(s: CheckoutSummary, options: PaymentSectionOptions): SafeHtml {
  const breakdown = s.paymentBreakdown ?? [];
  const perEntry =
    options.entries && (breakdown.length > 1 || breakdown.some((e) => (e.referenceNo ?? "").trim() !== ""))
      ? breakdown.map((e) => {
          const ref = (e.referenceNo ?? "").trim();
          return summaryRow(ref ? `${e.paymentMode} (${ref})` : e.paymentMode, formatMoney(e.amount), " summary-row--entry");
        })
      : [];
  return html`<div class="summary-section">
    <h4 class="summary-section__title">Payment Summary</h4>
    ${summaryRow("Method", s.paymentMethod || "-")}
    ${summaryRow("Total", formatMoney(s.totalAmount), " is-strong")}
    ${perEntry}
    ${options.exchange && s.exchangeCreditAmount > 0 ? summaryRow("Exchange Credit", formatMoney(s.exchangeCreditAmount)) : emptyHtml}
    ${s.billDiscountAmount > 0 ? summaryRow("Bill Discount", `-${formatMoney(s.billDiscountAmount)}`, " is-negative") : emptyHtml}
    ${summaryRow("Paid", formatMoney(s.paidAmount))}
    ${s.loyaltyDiscountAmount > 0 ? summaryRow("Loyalty Used", `${formatPoints(s.loyaltyPointsRedeemed)} pts / ${formatMoney(s.loyaltyDiscountAmount)}`) : emptyHtml}
    ${s.loyaltyPointsEarned > 0 ? summaryRow("Points Earned", `${formatPoints(s.loyaltyPointsEarned)} pts`) : emptyHtml}
    ${options.showCash && s.tenderedAmount > 0 ? html`${summaryRow("Cash Collected", formatMoney(s.tenderedAmount))}${summaryRow("Remaining to be given", formatMoney(s.changeDue))}` : emptyHtml}
    ${options.refund && s.refundDueAmount > 0 ? summaryRow("Refund to customer", formatMoney(s.refundDueAmount)) : emptyHtml}
    ${summaryRow("Remaining to be paid", formatMoney(s.remainingAmount))}
    ${(s.paymentNotes ?? "").trim() ? summaryRow("Notes", s.paymentNotes) : emptyHtml}
  </div>`;
}

export function billDetails(s: CheckoutSummary, pharmacy: boolean, trimmedQuantity: boolean): SafeHtml {
  const name = (s.customerName ?? "").trim() || "Walk-in Customer";
  const phone = (s.customerPhone ?? "").trim();
  const patient = (s.patientName ?? "").trim();
  const doctor = (s.doctorName ?? "").trim();
  const qty = trimmedQuantity ? formatTrimmedNumber(s.quantityTotal) : String(s.quantityTotal);
  return html`<div class="summary-section">
    <h4 class="summary-section__title">Bill Details</h4>
    <p class="summary-detail" title="${name}"><strong>${name}</strong>${phone ? html` <span>${phone}</span>` : emptyHtml}</p>
    <p class="summary-detail"><span>Items: ${s.itemCount}</span> <span>Qty: ${qty}</span></p>
    ${pharmacy && patient ? html`<p class="summary-detail" title="${patient}">Patient: ${patient}</p>` : emptyHtml}
    ${pharmacy && doctor ? html`<p class="summary-detail" title="${doctor}">Doctor: ${doctor}</p>` : emptyHtml}
    <p class="summary-note">${s.infoNote || "The billed items remain visible on the left and are now locked for editing."}</p>
  </div>`;
}

export function startNewBillButton(): SafeHtml {
  return html`<button type="button" class="pos-primary-button summary-start" data-action="start-next-bill">Start New Bill</button>`;
}

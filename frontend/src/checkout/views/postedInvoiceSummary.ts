// The summary card of a posted invoice reviewed on the billing screen.
import { formatDateTime } from "../../state/dates";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { roundMoney, toFiniteNumber } from "../../state/money";
import type { CheckoutSummary } from "../../state/types";
import { postedInvoicePdfUrl, postedInvoicePrintUrl } from "../../printing/urls";
import { renderReceiptActions } from "../../printing/links";
import type { CheckoutViewContext } from "./context";
import { billDetails, paymentSection, startNewBillButton, summaryBanner, summaryRow } from "./summaryParts";

type Invoice = Record<string, unknown>;

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : value === null || value === undefined ? "" : String(value).trim();
}

const num = (value: unknown) => toFiniteNumber(value);

/** The posted form of a server invoice, for the summary card. */
export function checkoutSummaryFromInvoice(invoice: Invoice): CheckoutSummary {
  const balance = num(invoice.balance_amount);
  const customer = (invoice.customer ?? null) as { name?: unknown; phone?: unknown } | null;
  const items = Array.isArray(invoice.items) ? (invoice.items as Invoice[]) : [];
  return {
    status: "posted",
    title: balance > 0 ? "Billed Successfully" : "Paid Successfully",
    subtitle: balance > 0 ? "Credit invoice saved successfully." : "Payment captured successfully.",
    reference: text(invoice.invoice_no),
    invoiceId: Number.isFinite(Number(invoice.id)) ? Number(invoice.id) : null,
    invoiceNumber: text(invoice.invoice_no),
    postedAtLabel: text(invoice.posted_at_label) || (invoice.posted_at ? formatDateTime(invoice.posted_at) : null),
    paymentMethod: text(invoice.payment_method) || text(invoice.payment_mode_label) || "-",
    totalAmount: num(invoice.total),
    paidAmount: num(invoice.paid_amount),
    billDiscountAmount: roundMoney(Math.max(0, num(invoice.discount_amount) - num(invoice.loyalty_discount_amount))),
    loyaltyDiscountAmount: num(invoice.loyalty_discount_amount),
    loyaltyPointsRedeemed: num(invoice.loyalty_points_redeemed),
    loyaltyPointsEarned: num(invoice.loyalty_points_earned),
    tenderedAmount: num(invoice.tendered_amount),
    changeDue: num(invoice.change_due),
    remainingAmount: balance,
    customerName: text(customer?.name) || "Walk-in Customer",
    customerPhone: text(customer?.phone),
    patientName: text(invoice.patient_name),
    doctorName: text(invoice.doctor_name),
    itemCount: num(invoice.item_count),
    quantityTotal: roundMoney(items.reduce((sum, item) => sum + num(item.quantity), 0)),
    paymentBreakdown: [],
    paymentNotes: text(invoice.payment_notes),
    exchangeCreditAmount: 0,
    exchangeSalesReturnNo: null,
    refundDueAmount: 0,
    infoNote: "The billed items remain visible on the left and are now locked for editing.",
    syncError: null,
  };
}

function returnCountText(count: number): string {
  if (count <= 0) return "No sales return recorded";
  return count === 1 ? "1 sales return recorded" : `${count} sales returns recorded`;
}

export function renderPostedInvoiceSummary(ctx: CheckoutViewContext): SafeHtml {
  const invoice = ctx.vars.activeInvoice as Invoice | null;
  if (!invoice || typeof invoice !== "object" || ctx.vars.workspace !== "sales") return emptyHtml;
  const built = ctx.postedInvoiceSummary ? ctx.postedInvoiceSummary(invoice) : checkoutSummaryFromInvoice(invoice);
  const localRef = ctx.selectedLocalReference?.() ?? null;
  const s: CheckoutSummary = localRef ? { ...built, reference: localRef } : built;
  const lc = ctx.links();
  const printUrl = localRef ? null : postedInvoicePrintUrl(invoice.id, lc.baseUrl);
  const pdfUrl = localRef ? null : postedInvoicePdfUrl(invoice.id, lc.baseUrl);
  const returns = (invoice.sales_return ?? null) as { count?: unknown; latest_return_no?: unknown } | null;
  const count = Math.max(0, Math.trunc(num(returns?.count)));
  const latest = text(returns?.latest_return_no);
  const hasReturns = count > 0 || latest !== "";
  const rows = html`${summaryRow("Invoice Number", (s.invoiceNumber ?? "").trim() || s.reference)}${summaryRow(
    "Invoiced On",
    s.postedAtLabel || formatDateTime(invoice.posted_at),
  )}${hasReturns ? summaryRow("Sales Return", latest || returnCountText(count)) : emptyHtml}`;
  return html`<section class="pos-success-card pos-success-card--posted" data-posted-invoice-summary="true">
    ${summaryBanner(s, rows)}
    ${paymentSection(s, { entries: false, exchange: false, refund: false, showCash: s.paymentMethod === "Cash" })}
    ${billDetails(s, ctx.state.tenantIndustry === "pharmacy", true)}
    ${hasReturns ? html`<p class="summary-note">${returnCountText(count)}${latest ? ` Latest: ${latest}` : ""}</p>` : emptyHtml}
    <div class="summary-actions">${renderReceiptActions(lc, printUrl, pdfUrl, s)}${startNewBillButton()}</div>
  </section>`;
}

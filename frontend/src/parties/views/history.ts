// The "Previous Transactions" panel: the customer's bills as cards, and the
// detail page of one posted invoice.
import { customerCodeLabel, paymentModeTone } from "../../state/display";
import { formatMonthYear, parseDateValue } from "../../state/dates";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, formatPoints, formatTrimmedNumber, toFiniteNumber } from "../../state/money";
import type { PostedInvoice, PostedInvoiceItem } from "../../state/postedInvoice";
import type { Customer } from "../../state/types";
import type { CustomerTransaction } from "../historyEntries";
import type { PartiesViewContext } from "./context";

/** Numeric year, short month, two-digit day, hour and minute; empty when unreadable. */
export function formatLocalDateTime(value: unknown): string {
  const d = parseDateValue(value);
  if (!d) return "";
  return d.toLocaleString(undefined, { year: "numeric", month: "short", day: "2-digit", hour: "2-digit", minute: "2-digit" });
}

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

function selected(ctx: PartiesViewContext): Customer | null {
  const id = ctx.state.selectedCustomerId;
  return id === null ? null : ctx.state.customers.find((c) => c.id === id) ?? null;
}

function statusPill(entry: CustomerTransaction): SafeHtml {
  if (!entry.statusLabel) return emptyHtml;
  const tone = ["danger", "success", "warning"].includes(entry.statusTone) ? entry.statusTone : "warning";
  return html`<span class="desktop-invoice-status desktop-invoice-status--${tone}">${entry.statusLabel}</span>`;
}

function transactionCard(ctx: PartiesViewContext, entry: CustomerTransaction): SafeHtml {
  const when = entry.postedAtLabel || formatLocalDateTime(entry.queuedAt);
  const summary = entry.itemSummary || entry.linePreview.join(", ");
  const badge = html`<span class="customer-transaction-badge customer-transaction-badge--${paymentModeTone(entry.paymentMode)}">${entry.paymentMode}</span>`;
  const head = html`<div class="customer-transaction-card__head"><strong class="customer-transaction-card__ref">${entry.saleRef}</strong>${statusPill(entry)}<span class="customer-transaction-card__total">${formatMoney(entry.totalAmount)}</span></div>`;
  if (entry.canOpenDetail && entry.invoiceId !== null) {
    const meta: SafeHtml[] = [];
    if (entry.itemCount > 0) meta.push(html`<span>${entry.itemCount} ${entry.itemCount === 1 ? "item" : "items"}</span>`);
    if (ctx.isPharmacy() && entry.doctorName) meta.push(html`<span>Doctor: ${entry.doctorName}</span>`);
    return html`<button type="button" class="customer-transaction-card is-openable" data-action="open-customer-transaction-detail" data-invoice-id="${entry.invoiceId}">
      ${head}
      <span class="customer-transaction-card__meta"><span>${when}</span>${meta}${badge}</span>
      <span class="customer-transaction-card__summary">${summary || "-"}</span>
    </button>`;
  }
  return html`<div class="customer-transaction-card">
    ${head}
    <span class="customer-transaction-card__meta"><span>${when}</span>${badge}</span>
    <span class="customer-transaction-card__summary">${summary || "-"}</span>
    <span class="customer-transaction-card__hint">Detail opens after sync and online lookup.</span>
  </div>`;
}

function fact(label: string, value: string): SafeHtml {
  return html`<div class="customer-transaction-fact"><span>${label}</span><strong>${value || "-"}</strong></div>`;
}

function itemRow(item: PostedInvoiceItem, pharmacy: boolean): SafeHtml {
  return html`<tr>
    <td><strong>${item.product_name || "-"}</strong>${item.generic_name ? html`<small>${item.generic_name}</small>` : emptyHtml}</td>
    ${pharmacy ? html`<td>${item.batch_no || "-"}</td><td>${item.expiry_date ? formatMonthYear(item.expiry_date) : "-"}</td>` : emptyHtml}
    <td>${formatTrimmedNumber(item.quantity)}</td>
    <td>${formatMoney(item.price)}</td>
    <td class="customer-transaction-items__amount">${formatMoney(item.line_total)}</td>
  </tr>`;
}

export function renderCustomerTransactionPage(ctx: PartiesViewContext, invoice: PostedInvoice, entry: CustomerTransaction | null): SafeHtml {
  const customer = selected(ctx);
  const pharmacy = ctx.isPharmacy();
  const name = customer?.name || text(invoice.customer?.name) || "Customer";
  const phone = text(customer?.phone) || text(invoice.customer?.phone) || "-";
  const points = toFiniteNumber(customer?.loyaltyPointsBalance);
  return html`<div class="customer-transaction-page">
    <div class="customer-transaction-page__head">
      <div>
        <span class="customer-transaction-page__eyebrow">Customer Previous Transactions</span>
        <h4>${name}</h4>
        <p class="customer-transaction-page__sub"><span>Cust Code: ${customerCodeLabel(customer)}</span><span>Phone: ${phone}</span>${points > 0 ? html`<span>Loyalty: ${formatPoints(points)} pts</span>` : emptyHtml}</p>
      </div>
      <div class="customer-transaction-page__actions">
        <button type="button" class="pos-outline-button" data-action="customer-transactions-back">Back to list</button>
        <button type="button" class="pos-primary-button" data-action="open-customer-transaction-bill">Open invoice</button>
        <button type="button" class="pos-outline-button" data-action="open-customer-transaction-tab">Open in new tab</button>
      </div>
    </div>
    <div class="customer-transactions-grid">
      <section class="customer-transaction-section">
        <h5>Transaction Summary</h5>
        ${fact("Invoice", invoice.invoice_no)}
        ${fact("Sale Date", invoice.posted_at_label || entry?.postedAtLabel || "")}
        ${fact("Payment", invoice.payment_mode_label)}
        ${pharmacy ? html`${fact("Patient", text(invoice.patient_name))}${fact("Doctor", text(invoice.doctor_name))}` : emptyHtml}
        ${fact("Items", invoice.item_summary || entry?.itemSummary || "-")}
      </section>
      <section class="customer-transaction-section">
        <h5>Amounts</h5>
        ${fact("Subtotal", formatMoney(invoice.subtotal))}
        ${fact("Discount", formatMoney(invoice.discount_amount))}
        ${fact("GST", formatMoney(invoice.gst_amount))}
        ${fact("Round Off", formatMoney(invoice.round_off))}
        ${fact("Total", formatMoney(invoice.total))}
        ${fact("Paid", formatMoney(invoice.paid_amount))}
        ${fact("Balance", formatMoney(invoice.balance_amount))}
      </section>
    </div>
    <section class="customer-transaction-section">
      <h5>Transaction Items</h5>
      <table class="customer-transaction-items">
        <thead><tr><th>Product</th>${pharmacy ? html`<th>Batch</th><th>Expiry</th>` : emptyHtml}<th>Qty</th><th>Rate</th><th class="customer-transaction-items__amount">Amount</th></tr></thead>
        <tbody>${invoice.items.map((item) => itemRow(item, pharmacy))}</tbody>
      </table>
    </section>
  </div>`;
}

function body(ctx: PartiesViewContext, selectedEntry: CustomerTransaction | null): SafeHtml {
  const { vars } = ctx;
  const note = (t: string) => html`<p class="customer-transactions-note">${t}</p>`;
  if (vars.customerTransactionsLoading) return note("Loading previous transactions...");
  if (vars.customerTransactionDetailLoading) return note(`Loading ${selectedEntry?.saleRef || "invoice detail"}...`);
  const detail = vars.customerTransactionDetail as PostedInvoice | null;
  if (detail) return renderCustomerTransactionPage(ctx, detail, selectedEntry);
  if (vars.customerTransactionInvoiceId !== null) return note("The selected invoice detail is not available right now.");
  const list = vars.customerTransactions as CustomerTransaction[];
  if (list.length === 0) return note("No previous transactions were found for this customer yet.");
  return html`<div class="customer-transaction-list">${list.map((entry) => transactionCard(ctx, entry))}</div>${
    vars.customerTransactionsLoadingMore
      ? note("Loading more transactions...")
      : vars.customerTransactionsHasMore
        ? note("Scroll down to load more transactions")
        : emptyHtml
  }`;
}

export function renderCustomerTransactions(ctx: PartiesViewContext, selectedEntry: CustomerTransaction | null): SafeHtml {
  const customer = selected(ctx);
  if (!ctx.vars.customerTransactionsOpen || !customer || ctx.vars.workspace !== "sales") return emptyHtml;
  return html`<div class="customer-transactions-overlay">
    <section class="customer-transactions-panel" role="dialog" aria-modal="true" aria-labelledby="customer-transactions-title">
      <header class="customer-transactions-head">
        <div><h3 id="customer-transactions-title">Previous Transactions</h3><p>${customer.name} (${customerCodeLabel(customer)})</p></div>
        <button type="button" class="pos-icon-button" data-action="close-customer-transactions" title="Close previous transactions">&times;</button>
      </header>
      <div class="customer-transactions-body" data-customer-transactions-scroll="true">${body(ctx, selectedEntry)}</div>
    </section>
  </div>`;
}

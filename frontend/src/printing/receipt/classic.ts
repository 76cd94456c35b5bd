// The classic page layout (A4, A5, A6 and the like) inside a framed box.
import { html, type SafeHtml } from "../../state/html";
import type { CompletedSale, CompletedSaleLine, InvoiceProfile } from "../../state/types";
import { licenceNumbers, placeOfSupplyLabel } from "./thermal";
import {
  contentFlag,
  formatReceiptMoney,
  hasText,
  receiptBillLabel,
  receiptDate,
  receiptExpiry,
  receiptNumber,
  receiptQuantity,
  receiptTaxRows,
  receiptText,
  receiptTime,
  totalsBreakupRows,
} from "./values";

function logo(src: unknown, url: unknown): SafeHtml | string {
  const address = hasText(src) ? receiptText(src) : hasText(url) ? receiptText(url) : "";
  return address === "" ? "" : html`<img src="${address}" alt="">`;
}

/** At least four digits: 7 gives 0007. */
export function customerCode(id: unknown): string {
  const n = receiptNumber(id);
  if (id === null || id === undefined || n <= 0) return "-";
  return String(Math.trunc(n)).padStart(4, "0");
}

function metaRow(a: string, av: string, b: string, bv: string): SafeHtml {
  return html`<tr><th>${a}</th><td>${av}</td><th>${b}</th><td>${bv}</td></tr>`;
}

function itemRow(line: CompletedSaleLine, profile: InvoiceProfile): SafeHtml {
  const serials = Array.isArray(line.serialNumbers) ? line.serialNumbers.filter(hasText).map((v) => receiptText(v)) : [];
  return html`<tr>
      <td><strong>${receiptText(line.productName)}</strong>${serials.length > 0 ? html`<span class="small">Serial: ${serials.join(", ")}</span>` : ""}</td>
      ${contentFlag(profile, "item_batch") ? html`<td>${receiptText(line.batchNo)}</td>` : ""}
      ${contentFlag(profile, "item_expiry") ? html`<td>${receiptExpiry(line.expiryDate)}</td>` : ""}
      <td class="right">${receiptQuantity(line.quantity)}</td>
      <td class="right">${formatReceiptMoney(line.rate)}${contentFlag(profile, "item_gst") ? html`<span class="small">GST ${receiptNumber(line.gstRate).toFixed(2)}%</span>` : ""}</td>
      <td class="right">${formatReceiptMoney(line.lineTotal)}</td>
    </tr>`;
}

function amountRow(label: string, value: string, cls = "receipt-summary__row"): SafeHtml {
  return html`<div class="${cls}"><span>${label}</span><span>${value}</span></div>`;
}

export function renderClassicReceipt(sale: CompletedSale, profile: InvoiceProfile): SafeHtml {
  const store = profile.store ?? ({} as InvoiceProfile["store"]);
  const branding = profile.branding ?? {};
  const appearance = profile.appearance ?? {};
  const licences = licenceNumbers(profile);
  const phoneShown = contentFlag(profile, "store_phone") && hasText(store.phone);
  const supply = placeOfSupplyLabel(sale, profile);
  const taxRows = receiptTaxRows(sale, profile);
  const customerInfo = contentFlag(profile, "customer_info");
  const lines = Array.isArray(sale.lines) ? sale.lines : [];
  const footerNote = appearance.footer_note_enabled === true
    ? receiptText(appearance.footer_note_text, "Goods once sold will not be taken back")
    : "";
  const wish = appearance.footer_wish_enabled === true ? receiptText(appearance.footer_wish_text, "*** Get Well Soon ***") : "";
  return html`<div class="classic"><div class="classic__frame">
    <header class="classic__header">
      <div class="classic__logo">${logo(branding.left_logo_src, branding.left_logo_url)}</div>
      <div>
        <h1>${receiptText(store.name)}</h1>
        ${contentFlag(profile, "store_address") && hasText(store.address) ? html`<div class="classic__line">${receiptText(store.address)}</div>` : ""}
        ${phoneShown || hasText(store.email)
          ? html`<div class="classic__line">${contentFlag(profile, "store_phone") ? html`Ph No: ${receiptText(store.phone)}` : ""}${hasText(store.email) ? html` &nbsp; Email: ${receiptText(store.email)}` : ""}</div>`
          : ""}
        ${licences.length > 0 || hasText(store.gstNo)
          ? html`<div class="classic__line">DL No: ${licences.join("; ")}${hasText(store.gstNo) ? html` &nbsp; GST: ${receiptText(store.gstNo)}` : ""}</div>`
          : ""}
      </div>
      <div class="classic__logo">${logo(branding.right_logo_src, branding.right_logo_url)}</div>
    </header>
    <table class="classic__meta">
      ${metaRow("Cust Code:", customerCode(sale.customerId), "Date:", `${receiptDate(sale.completedAt)} Time: ${receiptTime(sale.completedAt)}`)}
      ${metaRow("Customer:", customerInfo ? receiptText(sale.customerName, "Walk-in Customer") : "Walk-in Customer", "Bill No:", receiptBillLabel(sale))}
      ${supply !== ""
        ? metaRow("Place of Supply:", supply, "Tax Type:", taxRows.some((r) => r.label === "IGST") ? "Inter-state (IGST)" : "Intra-state (CGST + SGST)")
        : ""}
      ${metaRow("Mobile:", customerInfo ? receiptText(sale.customerPhone) : "-", "Doctor:", contentFlag(profile, "doctor_name") ? receiptText(sale.doctorName) : "-")}
      ${contentFlag(profile, "patient_name") || contentFlag(profile, "payment_mode")
        ? metaRow(
            "Patient:",
            contentFlag(profile, "patient_name") ? receiptText(sale.patientName) : "-",
            "Payment:",
            contentFlag(profile, "payment_mode") ? receiptText(sale.paymentMode) : "-",
          )
        : ""}
    </table>
    <table class="classic__items">
      <thead><tr>
        <th>Product Name</th>
        ${contentFlag(profile, "item_batch") ? html`<th>Batch</th>` : ""}
        ${contentFlag(profile, "item_expiry") ? html`<th>Exp</th>` : ""}
        <th class="right">Qty</th><th class="right">Rate</th><th class="right">Amount</th>
      </tr></thead>
      <tbody>${lines.map((line) => itemRow(line, profile))}</tbody>
    </table>
    <section class="classic__summary">
      <div class="classic__words">
        <div><strong>Amount: ${formatReceiptMoney(sale.totals?.total)}</strong></div>
        ${footerNote !== "" ? html`<div class="classic__note">${footerNote}</div>` : ""}
      </div>
      <div class="classic__amounts">
        ${totalsBreakupRows(sale, profile, taxRows, (label, value) => amountRow(label, value))}
        ${amountRow("Bill Amt", formatReceiptMoney(sale.totals?.total), "receipt-summary__row classic__total")}
        ${amountRow("Paid", formatReceiptMoney(sale.paidAmount))}
        ${amountRow("Balance", formatReceiptMoney(sale.remainingAmount))}
      </div>
    </section>
    ${wish !== "" ? html`<footer class="classic__footer">${wish}</footer>` : ""}
  </div></div>`;
}

// The thermal roll layout (3-inch, and the narrower 2-inch variant).
import { html, type SafeHtml } from "../../state/html";
import { formatStateLabel } from "../../state/gstStates";
import type { CompletedSale, CompletedSaleLine, InvoiceProfile } from "../../state/types";
import { isTwoInch } from "./profile";
import {
  contentFlag,
  formatReceiptMoney,
  hasText,
  rateWithoutTax,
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

export function placeOfSupplyLabel(sale: CompletedSale, profile: InvoiceProfile): string {
  return hasText(sale.placeOfSupply) ? formatStateLabel(sale.placeOfSupply) : formatStateLabel(profile.store?.stateCode);
}

export function licenceNumbers(profile: InvoiceProfile): string[] {
  return [profile.store?.drugLicenseNo1, profile.store?.drugLicenseNo2].filter(hasText).map((v) => receiptText(v));
}

function showsRateWithoutTax(profile: InvoiceProfile): boolean {
  return profile.appearance?.show_rate_without_tax === true && profile.pricesIncludeGst === true;
}

function serialNumbers(line: CompletedSaleLine): string[] {
  return Array.isArray(line.serialNumbers) ? line.serialNumbers.filter(hasText).map((v) => receiptText(v)) : [];
}

function gstPercent(line: CompletedSaleLine): string {
  return `${receiptNumber(line.gstRate).toFixed(2)}%`;
}

/** The small line under the item name: serials, batch, expiry and, on 2-inch, rate and tax. */
function itemDetail(line: CompletedSaleLine, profile: InvoiceProfile, narrow: boolean): string[] {
  const parts: string[] = [];
  const serials = serialNumbers(line);
  if (serials.length > 0) parts.push(`Serial: ${serials.join(", ")}`);
  if (contentFlag(profile, "item_batch") && hasText(line.batchNo)) parts.push(`Batch: ${receiptText(line.batchNo)}`);
  if (contentFlag(profile, "item_expiry") && hasText(line.expiryDate)) parts.push(`Exp: ${receiptExpiry(line.expiryDate)}`);
  if (narrow) {
    parts.push(`Rate: ${formatReceiptMoney(line.rate)}`);
    if (showsRateWithoutTax(profile) && receiptNumber(line.gstRate) > 0) {
      parts.push(`Ex GST: ${formatReceiptMoney(rateWithoutTax(line.rate, line.gstRate))}`);
    }
    if (contentFlag(profile, "item_gst")) parts.push(`Tax: ${gstPercent(line)}`);
  }
  return parts;
}

function itemRow(line: CompletedSaleLine, index: number, profile: InvoiceProfile, narrow: boolean): SafeHtml {
  const detail = itemDetail(line, profile, narrow);
  const showTax = !narrow && contentFlag(profile, "item_gst");
  const exGst = showsRateWithoutTax(profile) && receiptNumber(line.gstRate) > 0;
  return html`<tr>
      <td>${index + 1}</td>
      <td><strong>${receiptText(line.productName)}</strong>${detail.length > 0 ? html`<span class="small">${detail.join(" | ")}</span>` : ""}</td>
      <td class="right">${receiptQuantity(line.quantity)}</td>
      ${narrow ? "" : html`<td class="right">${formatReceiptMoney(line.rate)}${exGst ? html`<span class="small">Ex GST ${formatReceiptMoney(rateWithoutTax(line.rate, line.gstRate))}</span>` : ""}</td>`}
      ${showTax ? html`<td class="right">${gstPercent(line)}</td>` : ""}
      <td class="right">${formatReceiptMoney(line.lineTotal)}</td>
    </tr>`;
}

function summaryRow(label: string, value: string, cls = "receipt-summary__row"): SafeHtml {
  return html`<div class="${cls}"><span>${label}</span><span>${value}</span></div>`;
}

export function renderThermalReceipt(sale: CompletedSale, profile: InvoiceProfile): SafeHtml {
  const narrow = isTwoInch(profile);
  const store = profile.store ?? ({} as InvoiceProfile["store"]);
  const licences = licenceNumbers(profile);
  const supply = placeOfSupplyLabel(sale, profile);
  const showCustomer = profile.template?.shows_customer_info === true && contentFlag(profile, "customer_info");
  const showPatient = contentFlag(profile, "patient_name") && hasText(sale.patientName);
  const showDoctor = contentFlag(profile, "doctor_name") && hasText(sale.doctorName);
  const lines = Array.isArray(sale.lines) ? sale.lines : [];
  const taxRows = receiptTaxRows(sale, profile);
  const notes = contentFlag(profile, "payment_notes") && hasText(sale.paymentNotes);
  return html`<div class="thermal">
    <header class="thermal__header center">
      <h1>${receiptText(store.name)}</h1>
      ${contentFlag(profile, "store_address") && hasText(store.address) ? html`<div>${receiptText(store.address)}</div>` : ""}
      ${contentFlag(profile, "store_phone") && hasText(store.phone) ? html`<div>${receiptText(store.phone)}</div>` : ""}
      ${hasText(store.gstNo) ? html`<div>GSTIN: ${receiptText(store.gstNo)}</div>` : ""}
      ${licences.length > 0 ? html`<div>DL No: ${licences.join("; ")}</div>` : ""}
    </header>
    <h2>Invoice</h2>
    <section class="thermal__info">
      <div>${showCustomer
        ? html`<div><strong>Bill To:</strong></div><div>${receiptText(sale.customerName, "Walk-in Customer")}</div>${hasText(sale.customerPhone) ? html`<div>${receiptText(sale.customerPhone)}</div>` : ""}`
        : ""}</div>
      <div class="right">
        <div><strong>Invoice#:</strong> ${receiptBillLabel(sale)}</div>
        <div>Date: ${receiptDate(sale.completedAt)}</div>
        <div>Time: ${receiptTime(sale.completedAt)}</div>
        ${contentFlag(profile, "payment_mode") ? html`<div>Payment: ${receiptText(sale.paymentMode)}</div>` : ""}
        ${supply !== "" ? html`<div>Place of Supply: ${supply}</div>` : ""}
      </div>
    </section>
    ${showPatient || showDoctor
      ? html`<section class="thermal__info thermal__pharmacy">
          <div>${showPatient ? html`<strong>Patient:</strong> ${receiptText(sale.patientName)}` : ""}</div>
          <div class="right">${showDoctor ? html`<strong>Doctor:</strong> ${receiptText(sale.doctorName)}` : ""}</div>
        </section>`
      : ""}
    <hr class="thermal__rule">
    <table class="thermal__items">
      <thead><tr>
        <th>#</th><th>Item</th><th class="right">Qty</th>
        ${narrow ? "" : html`<th class="right">Rate</th>`}
        ${!narrow && contentFlag(profile, "item_gst") ? html`<th class="right">Tax %</th>` : ""}
        <th class="right">Amount</th>
      </tr></thead>
      <tbody>${lines.map((line, i) => itemRow(line, i, profile, narrow))}</tbody>
    </table>
    <hr class="thermal__rule">
    <section class="thermal__summary">
      ${summaryRow("Items in Total", String(lines.length))}
      ${totalsBreakupRows(sale, profile, taxRows, (label, value) => summaryRow(label, value))}
      ${summaryRow("TOTAL", formatReceiptMoney(sale.totals?.total), "receipt-summary__row thermal__total")}
      ${summaryRow("Paid", formatReceiptMoney(sale.paidAmount))}
      ${summaryRow("Balance", formatReceiptMoney(sale.remainingAmount))}
    </section>
    ${notes ? html`<section class="thermal__notes"><strong>Payment Notes:</strong> ${receiptText(sale.paymentNotes)}</section>` : ""}
    <footer class="thermal__footer">Thanks for shopping with us.</footer>
  </div>`;
}

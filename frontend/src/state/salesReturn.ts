// The server's forms of a sales return (list record, preview, recorded
// return) and the readers that turn an answer into them. A reader never
// throws: what cannot be read gives null, and every field it reads gets its
// type. A list record keeps the fields it was sent with, for the cache.
import { toFiniteNumber } from "./money";
import { bool, invoiceIdOf, isObject, readPostedInvoice, str, strOrNull, type PostedInvoice } from "./postedInvoice";

export const SALES_RETURN_PAGE_SIZE = 20;

export interface SalesReturnRecordItem {
  product_name: string;
  batch_no: string;
  expiry_date: string;
  sold_quantity: number;
  returned_quantity: number;
  available_quantity: number;
  quantity: number;
  mrp: number;
  discount_type: string;
  discount_value: number;
  rate: number;
  gst_percent: number;
  total: number;
}

/** One row of the store's return list, as sent (and cached whole). */
export interface SalesReturnRecord {
  id: number;
  return_no: string;
  return_date: string;
  return_date_label: string;
  sale_id: number | null;
  invoice_no: string;
  customer_name: string;
  reason: string | null;
  total: number;
  item_count: number;
  return_quantity: number;
  subtotal: number;
  gst_amount: number;
  print_path: string;
  pdf_path: string;
  items: SalesReturnRecordItem[];
  [extra: string]: unknown;
}

export interface SalesReturnListPage {
  sales_returns: SalesReturnRecord[];
  meta: { current_page: number; has_more: boolean };
}

export interface SalesReturnSummary {
  latest_return_no: string | null;
  available_item_count: number;
  available_quantity: number;
  sale_total_label: string;
  return_count: number;
}

export interface SalesReturnPreviewItem {
  sale_item_id: number;
  product_name: string;
  gst_label: string;
  batch_label: string;
  expiry_label: string;
  sold_quantity: number;
  returned_quantity: number;
  remaining_quantity: number;
  unit_price: number;
  unit_price_label: string;
  gst_percent: number;
  max_quantity: number;
  disabled: boolean;
}

export interface SalesReturnPreview {
  sale_id: number;
  invoice_no: string;
  sale_date: string;
  return_date_default: string;
  customer: { name: string; phone: string } | null;
  patient_name: string | null;
  doctor_name: string | null;
  summary: SalesReturnSummary;
  items: SalesReturnPreviewItem[];
}

export type SalesReturnIntent = "return" | "exchange";

export interface SalesReturnRequest {
  intent: SalesReturnIntent;
  return_date: string;
  reason: string | null;
  items: Array<{ sale_item_id: number; quantity: number }>;
}

export interface RecordedSalesReturn {
  id: number;
  return_no: string;
  total: number;
  invoice_path: string;
  print_path: string;
  pdf_path: string;
}

export interface SalesReturnResult {
  invoice: PostedInvoice;
  sales_return: RecordedSalesReturn;
  message: string;
}

/** The open return tab: the invoice it returns from and its label. */
export interface SalesReturnTab {
  saleId: number;
  label: string;
}

const num = (value: unknown): number => toFiniteNumber(value);

function readRecordItem(value: unknown): SalesReturnRecordItem | null {
  if (!isObject(value)) return null;
  return {
    product_name: str(value.product_name),
    batch_no: str(value.batch_no),
    expiry_date: str(value.expiry_date),
    sold_quantity: num(value.sold_quantity),
    returned_quantity: num(value.returned_quantity),
    available_quantity: num(value.available_quantity),
    quantity: num(value.quantity),
    mrp: num(value.mrp),
    discount_type: str(value.discount_type) || "percent",
    discount_value: num(value.discount_value),
    rate: num(value.rate),
    gst_percent: num(value.gst_percent),
    total: num(value.total),
  };
}

/** A list record, or null without a usable id. */
export function readSalesReturnRecord(value: unknown): SalesReturnRecord | null {
  if (!isObject(value)) return null;
  const id = invoiceIdOf(value.id);
  if (id === null) return null;
  const items = Array.isArray(value.items) ? value.items.map(readRecordItem).filter((i): i is SalesReturnRecordItem => i !== null) : [];
  return {
    ...value,
    id,
    return_no: str(value.return_no),
    return_date: str(value.return_date),
    return_date_label: str(value.return_date_label) || str(value.return_date),
    sale_id: invoiceIdOf(value.sale_id),
    invoice_no: str(value.invoice_no),
    customer_name: str(value.customer_name),
    reason: strOrNull(value.reason),
    total: num(value.total),
    item_count: Math.max(0, Math.trunc(num(value.item_count))),
    return_quantity: num(value.return_quantity),
    subtotal: num(value.subtotal),
    gst_amount: num(value.gst_amount),
    print_path: str(value.print_path),
    pdf_path: str(value.pdf_path),
    items,
  };
}

/** A list page, or null when its records are not a list. Unreadable records are left out. */
export function readSalesReturnListPage(value: unknown, requestedPage: number): SalesReturnListPage | null {
  if (!isObject(value) || !Array.isArray(value.sales_returns)) return null;
  const records = value.sales_returns.map(readSalesReturnRecord).filter((r): r is SalesReturnRecord => r !== null);
  const meta = isObject(value.meta) ? value.meta : {};
  const current = Math.trunc(num(meta.current_page));
  return {
    sales_returns: records,
    meta: { current_page: current > 0 ? current : Math.max(1, requestedPage), has_more: meta.has_more === true },
  };
}

function readPreviewItem(value: unknown): SalesReturnPreviewItem | null {
  if (!isObject(value)) return null;
  const id = invoiceIdOf(value.sale_item_id);
  if (id === null) return null;
  const max = Math.max(0, Math.floor(num(value.max_quantity)));
  return {
    sale_item_id: id,
    product_name: str(value.product_name),
    gst_label: str(value.gst_label),
    batch_label: str(value.batch_label) || "-",
    expiry_label: str(value.expiry_label) || "-",
    sold_quantity: num(value.sold_quantity),
    returned_quantity: num(value.returned_quantity),
    remaining_quantity: num(value.remaining_quantity),
    unit_price: num(value.unit_price),
    unit_price_label: str(value.unit_price_label),
    gst_percent: num(value.gst_percent),
    max_quantity: max,
    disabled: bool(value.disabled),
  };
}

/** The preview of one invoice, or null without a usable invoice id. */
export function readSalesReturnPreview(value: unknown): SalesReturnPreview | null {
  if (!isObject(value)) return null;
  const saleId = invoiceIdOf(value.sale_id);
  if (saleId === null) return null;
  const summary = isObject(value.summary) ? value.summary : {};
  const customer = isObject(value.customer) ? { name: str(value.customer.name), phone: str(value.customer.phone) } : null;
  const items = Array.isArray(value.items) ? value.items.map(readPreviewItem).filter((i): i is SalesReturnPreviewItem => i !== null) : [];
  return {
    sale_id: saleId,
    invoice_no: str(value.invoice_no),
    sale_date: str(value.sale_date),
    return_date_default: str(value.return_date_default),
    customer,
    patient_name: strOrNull(value.patient_name),
    doctor_name: strOrNull(value.doctor_name),
    summary: {
      latest_return_no: strOrNull(summary.latest_return_no),
      available_item_count: Math.max(0, Math.trunc(num(summary.available_item_count))),
      available_quantity: num(summary.available_quantity),
      sale_total_label: str(summary.sale_total_label),
      return_count: Math.max(0, Math.trunc(num(summary.return_count))),
    },
    items,
  };
}

function readRecordedReturn(value: unknown): RecordedSalesReturn | null {
  if (!isObject(value)) return null;
  const id = invoiceIdOf(value.id);
  const returnNo = str(value.return_no);
  if (id === null || returnNo === "") return null;
  return {
    id,
    return_no: returnNo,
    total: num(value.total),
    invoice_path: str(value.invoice_path),
    print_path: str(value.print_path),
    pdf_path: str(value.pdf_path),
  };
}

/** The answer of a recorded return, or null when its invoice or return cannot be read. */
export function readSalesReturnResult(value: unknown): SalesReturnResult | null {
  if (!isObject(value)) return null;
  const invoice = readPostedInvoice(value.invoice);
  const recorded = readRecordedReturn(value.sales_return);
  if (!invoice || !recorded) return null;
  return { invoice, sales_return: recorded, message: str(value.message) || `Sales return ${recorded.return_no} recorded.` };
}

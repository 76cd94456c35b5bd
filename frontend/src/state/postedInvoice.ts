// The server's forms of an invoice (list row, list page, whole invoice) and the
// readers that turn an answer into them. A reader never throws: what cannot be
// read gives null, and every field it reads gets its type, so views and rules
// may rely on the shapes below.
import { toFiniteNumber } from "./money";

export type InvoiceStatusTone = "danger" | "warning" | "success";

/** One row of the server's invoice list. */
export interface InvoiceListRow {
  id: number;
  invoice_no: string;
  posted_at: string | null;
  posted_at_label: string;
  customer_name: string;
  customer_phone: string;
  payment_mode_label: string;
  item_summary: string;
  total: number;
  paid_amount: number;
  balance_amount: number;
  status_label: string;
  status_tone: string;
}

export interface InvoiceListMeta {
  current_page: number;
  per_page: number;
  total: number;
  has_more: boolean;
}

export interface InvoiceListPage {
  /** As sent; read each with `readInvoiceListRow`. */
  invoices: unknown[];
  meta: InvoiceListMeta;
}

export interface InvoiceListQuery {
  customerId?: number;
  page?: number;
  perPage?: number;
  dateFilter?: "today" | "yesterday" | "custom" | null;
  filterDate?: string;
}

export interface PostedInvoiceCustomer {
  id: number | null;
  name: string;
  phone: string;
  gst_no: string | null;
  state: string | null;
  address: string | null;
}

export interface PostedInvoiceItem {
  id: number;
  row_id: string;
  product_id: number;
  product_name: string;
  product_sku: string | null;
  generic_name: string | null;
  composition: string | null;
  rack_no: string | null;
  pack_qty: number;
  unit: string;
  is_loose: boolean;
  rx_required: boolean;
  use_manual_batch: boolean;
  is_fifo_split: boolean;
  fifo_group_id: string | null;
  fifo_locked: boolean;
  inventory_id: number | null;
  batch_no: string;
  expiry_date: string | null;
  quantity: number;
  quantity_confirmed: boolean;
  mrp: number;
  purchase_price: number;
  sale_discount_percent: number;
  item_discount_type: "percent" | "amount";
  item_discount_value: number;
  manual_discount_amount: number;
  overall_discount_share: number;
  loyalty_discount_share: number;
  total_discount_amount: number;
  line_subtotal: number;
  price: number;
  gst_percent: number;
  taxable_amount: number;
  gst_amount: number;
  line_total: number;
  effective_unit_price: number;
  /** Serial numbers of the line, when the server or the queued sale names them. */
  serial_numbers?: string[];
  /** Ids of those serial units, in the same order, when the server names them. */
  serial_unit_ids?: number[];
}

export interface InvoicePayment {
  source: string;
  payment_mode: string;
  amount: number;
  tendered_amount: number;
  change_amount: number;
  received_at: string;
  reference_no: string | null;
}

export interface InvoiceNavigation {
  previous_id: number | null;
  previous_invoice_no: string | null;
  next_id: number | null;
  next_invoice_no: string | null;
}

export interface InvoiceReturnState {
  show_action: boolean;
  can_create: boolean;
  tooltip: string;
  create_path: string | null;
  count: number;
  latest_return_no: string | null;
}

export interface InvoiceDiscountContext {
  overall_discount_type: "percent" | "amount";
  overall_discount_value: number;
  loyalty_redeem_points: number;
  loyalty_discount_amount: number;
}

/** One invoice as the server sends it; a queued sale is rebuilt into the same form. */
export interface PostedInvoice {
  /** Server id; in a local rebuild the list entry's id (negative without a server id). */
  id: number;
  invoice_no: string;
  posted_at: string | null;
  posted_at_label: string;
  sale_date: string;
  payment_method: string;
  payment_mode_label: string;
  item_summary: string;
  item_count: number;
  subtotal: number;
  discount_amount: number;
  taxable_amount: number;
  gst_amount: number;
  supplier_state_code: string | null;
  place_of_supply: string | null;
  tax_supply_type: "intra_state" | "inter_state";
  cgst_amount: number;
  sgst_amount: number;
  igst_amount: number;
  round_off: number;
  total: number;
  paid_amount: number;
  balance_amount: number;
  tendered_amount: number;
  change_due: number;
  loyalty_points_redeemed: number;
  loyalty_discount_amount: number;
  loyalty_points_earned: number;
  patient_name: string | null;
  doctor_name: string | null;
  doctor_id: number | null;
  payment_notes: string | null;
  customer: PostedInvoiceCustomer | null;
  status: "posted" | "voided";
  voided_at: string | null;
  void_reason: string | null;
  can_void: boolean;
  can_edit: boolean;
  edit_tooltip: string;
  edit_path: string | null;
  discount_context: InvoiceDiscountContext;
  items: PostedInvoiceItem[];
  /** Absent in a local rebuild. */
  payments?: InvoicePayment[];
  navigation: InvoiceNavigation;
  sales_return: InvoiceReturnState;
  /** Fields the server sends beyond these are kept as sent. */
  [extra: string]: unknown;
}

type Loose = Record<string, unknown>;

// Field readers shared by the readers of server answers under state/.
export const isObject = (value: unknown): value is Loose => value !== null && typeof value === "object" && !Array.isArray(value);

/** The value as a positive safe integer, else null. */
export function invoiceIdOf(value: unknown): number | null {
  const n = typeof value === "string" && /^\d+$/.test(value.trim()) ? Number(value.trim()) : value;
  return typeof n === "number" && Number.isSafeInteger(n) && n > 0 ? n : null;
}

export function str(value: unknown): string {
  if (typeof value === "string") return value.trim();
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

export const strOrNull = (value: unknown): string | null => str(value) || null;
const num = (value: unknown): number => toFiniteNumber(value);
export const bool = (value: unknown): boolean => value === true || value === 1 || value === "1" || value === "true";

function intOrNull(value: unknown): number | null {
  const n = toFiniteNumber(value, Number.NaN);
  return Number.isSafeInteger(n) && n !== 0 ? n : null;
}

/** A list row with typed fields, or null when it has no usable id or number. */
export function readInvoiceListRow(value: unknown): InvoiceListRow | null {
  if (!isObject(value)) return null;
  const id = invoiceIdOf(value.id);
  const invoiceNo = str(value.invoice_no);
  if (id === null || invoiceNo === "") return null;
  return {
    id,
    invoice_no: invoiceNo,
    posted_at: strOrNull(value.posted_at),
    posted_at_label: str(value.posted_at_label),
    customer_name: str(value.customer_name),
    customer_phone: str(value.customer_phone),
    payment_mode_label: str(value.payment_mode_label),
    item_summary: str(value.item_summary),
    total: num(value.total),
    paid_amount: num(value.paid_amount),
    balance_amount: num(value.balance_amount),
    status_label: str(value.status_label),
    status_tone: str(value.status_tone),
  };
}

function readCustomer(value: unknown): PostedInvoiceCustomer | null {
  if (!isObject(value)) return null;
  return {
    id: intOrNull(value.id),
    name: str(value.name),
    phone: str(value.phone),
    gst_no: strOrNull(value.gst_no),
    state: strOrNull(value.state),
    address: strOrNull(value.address),
  };
}

function readItem(value: unknown, index: number): PostedInvoiceItem | null {
  if (!isObject(value)) return null;
  const serials = Array.isArray(value.serial_numbers) ? value.serial_numbers.map(str).filter(Boolean) : undefined;
  const item: PostedInvoiceItem = {
    id: intOrNull(value.id) ?? -(index + 1),
    row_id: str(value.row_id) || String(index + 1),
    product_id: intOrNull(value.product_id) ?? 0,
    product_name: str(value.product_name),
    product_sku: strOrNull(value.product_sku),
    generic_name: strOrNull(value.generic_name),
    composition: strOrNull(value.composition),
    rack_no: strOrNull(value.rack_no),
    pack_qty: Math.max(1, num(value.pack_qty) || 1),
    unit: str(value.unit) || "Unit",
    is_loose: bool(value.is_loose),
    rx_required: bool(value.rx_required),
    use_manual_batch: bool(value.use_manual_batch),
    is_fifo_split: bool(value.is_fifo_split),
    fifo_group_id: strOrNull(value.fifo_group_id),
    fifo_locked: bool(value.fifo_locked),
    inventory_id: intOrNull(value.inventory_id),
    batch_no: str(value.batch_no),
    expiry_date: strOrNull(value.expiry_date),
    quantity: num(value.quantity),
    quantity_confirmed: value.quantity_confirmed === undefined ? true : bool(value.quantity_confirmed),
    mrp: num(value.mrp),
    purchase_price: num(value.purchase_price),
    sale_discount_percent: num(value.sale_discount_percent),
    item_discount_type: value.item_discount_type === "amount" ? "amount" : "percent",
    item_discount_value: num(value.item_discount_value),
    manual_discount_amount: num(value.manual_discount_amount),
    overall_discount_share: num(value.overall_discount_share),
    loyalty_discount_share: num(value.loyalty_discount_share),
    total_discount_amount: num(value.total_discount_amount),
    line_subtotal: num(value.line_subtotal),
    price: num(value.price),
    gst_percent: num(value.gst_percent),
    taxable_amount: num(value.taxable_amount),
    gst_amount: num(value.gst_amount),
    line_total: num(value.line_total),
    effective_unit_price: num(value.effective_unit_price ?? value.price),
  };
  if (serials && serials.length) item.serial_numbers = serials;
  const unitIds = Array.isArray(value.serial_unit_ids) ? value.serial_unit_ids.map(invoiceIdOf) : [];
  if (unitIds.length && unitIds.every((id) => id !== null)) item.serial_unit_ids = unitIds as number[];
  return item;
}

function readPayment(value: unknown): InvoicePayment | null {
  if (!isObject(value)) return null;
  return {
    source: str(value.source),
    payment_mode: str(value.payment_mode),
    amount: num(value.amount),
    tendered_amount: num(value.tendered_amount),
    change_amount: num(value.change_amount),
    received_at: str(value.received_at),
    reference_no: strOrNull(value.reference_no),
  };
}

function readNavigation(value: unknown): InvoiceNavigation {
  const v = isObject(value) ? value : {};
  return {
    previous_id: invoiceIdOf(v.previous_id),
    previous_invoice_no: strOrNull(v.previous_invoice_no),
    next_id: invoiceIdOf(v.next_id),
    next_invoice_no: strOrNull(v.next_invoice_no),
  };
}

function readReturnState(value: unknown): InvoiceReturnState {
  const v = isObject(value) ? value : {};
  return {
    show_action: bool(v.show_action),
    can_create: bool(v.can_create),
    tooltip: str(v.tooltip),
    create_path: strOrNull(v.create_path),
    count: Math.max(0, Math.trunc(num(v.count))),
    latest_return_no: strOrNull(v.latest_return_no),
  };
}

function readDiscountContext(value: unknown): InvoiceDiscountContext {
  const v = isObject(value) ? value : {};
  return {
    overall_discount_type: v.overall_discount_type === "amount" ? "amount" : "percent",
    overall_discount_value: num(v.overall_discount_value),
    loyalty_redeem_points: num(v.loyalty_redeem_points),
    loyalty_discount_amount: num(v.loyalty_discount_amount),
  };
}

/**
 * A server invoice with every field typed, or null when it is not an object
 * with a usable id and number. Unreadable items and payments are left out.
 */
export function readPostedInvoice(value: unknown): PostedInvoice | null {
  if (!isObject(value)) return null;
  const id = invoiceIdOf(value.id);
  const invoiceNo = str(value.invoice_no);
  if (id === null || invoiceNo === "") return null;
  const items = (Array.isArray(value.items) ? value.items : []).map(readItem).filter((i): i is PostedInvoiceItem => i !== null);
  const invoice: PostedInvoice = {
    ...value,
    id,
    invoice_no: invoiceNo,
    posted_at: strOrNull(value.posted_at),
    posted_at_label: str(value.posted_at_label),
    sale_date: str(value.sale_date),
    payment_method: str(value.payment_method),
    payment_mode_label: str(value.payment_mode_label),
    item_summary: str(value.item_summary),
    item_count: Math.max(0, Math.trunc(num(value.item_count ?? items.length))),
    subtotal: num(value.subtotal),
    discount_amount: num(value.discount_amount),
    taxable_amount: num(value.taxable_amount),
    gst_amount: num(value.gst_amount),
    supplier_state_code: strOrNull(value.supplier_state_code),
    place_of_supply: strOrNull(value.place_of_supply),
    tax_supply_type: value.tax_supply_type === "inter_state" ? "inter_state" : "intra_state",
    cgst_amount: num(value.cgst_amount),
    sgst_amount: num(value.sgst_amount),
    igst_amount: num(value.igst_amount),
    round_off: num(value.round_off),
    total: num(value.total),
    paid_amount: num(value.paid_amount),
    balance_amount: num(value.balance_amount),
    tendered_amount: num(value.tendered_amount),
    change_due: num(value.change_due),
    loyalty_points_redeemed: num(value.loyalty_points_redeemed),
    loyalty_discount_amount: num(value.loyalty_discount_amount),
    loyalty_points_earned: num(value.loyalty_points_earned),
    patient_name: strOrNull(value.patient_name),
    doctor_name: strOrNull(value.doctor_name),
    doctor_id: intOrNull(value.doctor_id),
    payment_notes: strOrNull(value.payment_notes),
    customer: readCustomer(value.customer),
    status: value.status === "voided" ? "voided" : "posted",
    voided_at: strOrNull(value.voided_at),
    void_reason: strOrNull(value.void_reason),
    can_void: bool(value.can_void),
    can_edit: bool(value.can_edit),
    edit_tooltip: str(value.edit_tooltip),
    edit_path: strOrNull(value.edit_path),
    discount_context: readDiscountContext(value.discount_context),
    items,
    navigation: readNavigation(value.navigation),
    sales_return: readReturnState(value.sales_return),
  };
  if (Array.isArray(value.payments)) {
    invoice.payments = value.payments.map(readPayment).filter((p): p is InvoicePayment => p !== null);
  } else {
    delete invoice.payments;
  }
  return invoice;
}

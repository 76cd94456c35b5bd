// Server master records -> the front end's Customer, Doctor and CatalogProduct.
// Key order of the results is fixed: the cache stores each record's JSON text.
import { normalizeStateCode } from "../state/gstStates";
import { toFiniteNumber } from "../state/money";
import type {
  CatalogProduct,
  Customer,
  Doctor,
  MusicalAttribute,
  MusicalDetails,
  MusicalModel,
  ProductBatch,
  SerialUnit,
  StockTrackingMode,
} from "../state/types";
import type {
  CatalogProductRecord,
  CustomerRecord,
  DoctorRecord,
  MasterRecordLists,
  MusicalRecord,
  ProductBatchRecord,
  SerialUnitRecord,
} from "./serverTypes";

export interface MappedMasterRecords {
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
}

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const textOrEmpty = (value: unknown): string =>
  value === null || value === undefined ? "" : typeof value === "string" ? value : String(value);

/** A number when the value reads as a finite one, else 0 (strings like "12.5" count). */
function numberOrZero(value: unknown): number {
  return toFiniteNumber(value, 0);
}

/** Pack size: at least 1; 0 or not a number count as the fallback. */
function packSize(value: unknown, fallback: number): number {
  const n = toFiniteNumber(value, 0);
  return n > 0 ? Math.max(1, n) : fallback;
}

// Dates may arrive as a full timestamp; the calendar day is its first ten characters.
function dayText(value: unknown): string {
  const text = trimmed(value);
  const m = /^\d{4}-\d{2}-\d{2}/.exec(text);
  return m ? m[0] : text;
}

export function toCustomer(record: CustomerRecord): Customer {
  const customer: Customer = { id: record.id } as Customer;
  const code = trimmed(record.customer_code);
  if (code) customer.customerCode = code;
  customer.name = record.name;
  customer.phone = record.phone;
  if (record.email !== null && record.email !== undefined) customer.email = record.email;
  if (record.gst_no !== null && record.gst_no !== undefined) customer.gstNo = record.gst_no;
  customer.state = normalizeStateCode(record.state);
  customer.loyaltyPointsBalance =
    record.loyalty_points_balance === null || record.loyalty_points_balance === undefined
      ? 0
      : record.loyalty_points_balance;
  customer.address = record.address;
  customer.isDefault = record.is_default;
  return customer;
}

export function toDoctor(record: DoctorRecord): Doctor {
  return {
    id: record.id,
    name: record.name,
    phone: record.phone,
    address: record.address,
    specialty: record.specialty ? record.specialty : "",
    isDefault: record.is_default,
  };
}

function toSerialUnit(unit: SerialUnitRecord): SerialUnit {
  return {
    id: unit.id,
    inventoryId: unit.inventory_id,
    serialNumber: unit.serial_number,
    normalizedSerial: unit.normalized_serial,
    status: unit.status,
    acquiredAt: unit.acquired_at ?? null,
    warrantyStartsAt: unit.warranty_starts_at ?? null,
    warrantyExpiresAt: unit.warranty_expires_at ?? null,
  };
}

function toModel(model: MusicalRecord["model"]): MusicalModel | null {
  if (!model) return null;
  const category = model.category;
  return {
    id: model.id,
    name: model.name,
    modelCode: model.model_code ?? null,
    category: {
      id: category?.id,
      parentId: category?.parent_id ?? null,
      name: category?.name,
      slug: category?.slug,
    },
    brand: model.brand ? { id: model.brand.id, name: model.brand.name, slug: model.brand.slug } : null,
  };
}

function toMusical(musical: MusicalRecord): MusicalDetails {
  return {
    barcode: musical.barcode ?? null,
    hsn: musical.hsn ?? null,
    warrantyMonths: musical.warranty_months ?? null,
    model: toModel(musical.model),
    attributes: musical.attributes.map(
      (a): MusicalAttribute => ({
        id: a.id,
        kind: a.kind,
        name: a.name,
        slug: a.slug,
        dataType: a.data_type,
        unit: a.unit ?? null,
        allowedValues: a.allowed_values ?? null,
        isRequired: a.is_required === true,
        isFilterable: a.is_filterable === true,
        isComparable: a.is_comparable === true,
      }),
    ),
    specifications: musical.specifications.map((s) => ({
      definitionId: s.definition_id,
      name: s.name,
      slug: s.slug,
      unit: s.unit ? s.unit : "",
      value: s.value,
    })),
    variants: musical.variants.map((v) => ({ definitionId: v.definition_id, name: v.name, slug: v.slug, value: v.value })),
    availableSerialUnits: musical.available_serial_units.map(toSerialUnit),
  };
}

function toBatch(batch: ProductBatchRecord, productPack: number, loose: boolean): ProductBatch {
  const pack = packSize(batch.pack_qty, productPack);
  const available = loose ? batch.available_qty : Math.floor(numberOrZero(batch.available_qty) / pack);
  return {
    id: batch.id,
    batchNo: batch.batch_no,
    expiryDate: dayText(batch.expiry_date),
    receivedAt: textOrEmpty(batch.received_at),
    availableQty: available,
    mrp: numberOrZero(batch.mrp),
    sellingPrice: batch.selling_price,
    packQty: pack,
    gstPercent: numberOrZero(batch.gst_percent),
    purchasePrice: numberOrZero(batch.purchase_price),
  };
}

export function toCatalogProduct(record: CatalogProductRecord): CatalogProduct {
  const pack = packSize(record.pack_qty, 1);
  const loose = Boolean(record.is_loose);
  const product: CatalogProduct = {
    id: record.id,
    sku: record.sku,
    name: record.name,
    genericName: record.generic_name,
    composition: record.composition,
    rxRequired: Boolean(record.rx_required),
    gstRate: record.gst_rate,
    rackNo: record.rack_no ? record.rack_no : "",
    packQty: pack,
    isLoose: loose,
    unitLabel: record.unit_label,
    stockTrackingMode: (record.stock_tracking_mode || "batch_expiry") as StockTrackingMode,
  } as CatalogProduct;
  if (record.musical) product.musical = toMusical(record.musical);
  product.batches = Array.isArray(record.batches) ? record.batches.map((b) => toBatch(b, pack, loose)) : [];
  return product;
}

export function mapMasterRecords(lists: MasterRecordLists): MappedMasterRecords {
  return {
    customers: lists.customers.map(toCustomer),
    doctors: lists.doctors.map(toDoctor),
    catalog: lists.catalog.map(toCatalogProduct),
  };
}

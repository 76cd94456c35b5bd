// Records and pages of the tenant server's master-data and sales endpoints
// (snake_case, as the server sends them).
import type { TenantPermissions, TenantSettings } from "../state/types";

export interface CustomerRecord {
  id: number;
  customer_code?: string | null;
  name: string;
  phone: string;
  email?: string | null;
  gst_no?: string | null;
  state?: string | null;
  loyalty_points_balance?: number | null;
  address: string;
  is_default: boolean;
}

export interface DoctorRecord {
  id: number;
  name: string;
  phone: string;
  address: string;
  specialty?: string | null;
  is_default: boolean;
}

export interface ProductBatchRecord {
  id: number | string;
  batch_no: string;
  expiry_date?: string | null;
  received_at?: string | null;
  available_qty: number;
  mrp?: unknown;
  selling_price: number;
  pack_qty?: unknown;
  gst_percent?: unknown;
  purchase_price?: unknown;
}

export interface SerialUnitRecord {
  id: number;
  inventory_id: number;
  serial_number: string;
  normalized_serial: string;
  status: string;
  acquired_at?: string | null;
  warranty_starts_at?: string | null;
  warranty_expires_at?: string | null;
}

export interface MusicalRecord {
  barcode?: string | null;
  hsn?: string | null;
  warranty_months?: number | null;
  model?: {
    id: number;
    name: string;
    model_code?: string | null;
    category: { id: number; parent_id?: number | null; name: string; slug: string };
    brand?: { id: number; name: string; slug: string } | null;
  } | null;
  attributes: Array<{
    id: number;
    kind: string;
    name: string;
    slug: string;
    data_type: string;
    unit?: string | null;
    allowed_values?: unknown;
    is_required?: boolean;
    is_filterable?: boolean;
    is_comparable?: boolean;
  }>;
  specifications: Array<{ definition_id: number; name: string; slug: string; unit?: string | null; value: unknown }>;
  variants: Array<{ definition_id: number; name: string; slug: string; value: unknown }>;
  available_serial_units: SerialUnitRecord[];
}

export interface CatalogProductRecord {
  id: number;
  sku: string;
  name: string;
  generic_name: string;
  composition: string;
  rx_required?: unknown;
  gst_rate: number;
  rack_no?: string | null;
  pack_qty?: unknown;
  is_loose?: unknown;
  unit_label: string;
  stock_tracking_mode?: string | null;
  musical?: MusicalRecord;
  batches?: ProductBatchRecord[];
}

export interface ListPositions {
  customers: number;
  doctors: number;
  catalog: number;
}

export interface ListFlags {
  customers: boolean;
  doctors: boolean;
  catalog: boolean;
}

export interface ServerCheckpoint {
  global_cursor: number;
  store_cursor: number;
}

export interface BootstrapSyncInfo {
  store_id: number;
  bootstrap_token: string;
  context_hash: string;
  next_after: ListPositions;
  has_more: ListFlags;
  checkpoint: ServerCheckpoint;
}

export interface MasterRecordLists {
  customers: CustomerRecord[];
  doctors: DoctorRecord[];
  catalog: CatalogProductRecord[];
}

export interface MasterBootstrapPage extends MasterRecordLists {
  loaded_at: string;
  settings: TenantSettings | null;
  permissions: TenantPermissions | null;
  sync: BootstrapSyncInfo;
}

export interface ChangesSyncInfo {
  store_id: number;
  reset_required: boolean;
  context_hash: string;
  checkpoint: ServerCheckpoint;
  has_more: { global: boolean; store: boolean };
}

export interface MasterChangeSet extends MasterRecordLists {
  deletes: { customers: number[]; doctors: number[]; catalog: number[] };
  settings: TenantSettings | null;
  permissions: TenantPermissions | null;
  loaded_at: string;
  sync: ChangesSyncInfo;
}

// ---- Sales upload ----

export interface SyncedSaleItem {
  reference: string;
  sale_id?: number | null;
  invoice_no?: string | null;
  synced_at?: string | null;
  message?: string | null;
}

export interface FailedSaleItem {
  reference: string;
  message?: string | null;
  error_code?: string | null;
  serial_conflicts?: unknown[] | null;
  invoice_no?: string | null;
}

export interface SkippedSaleItem {
  reference: string;
  message?: string | null;
  invoice_no?: string | null;
}

export interface SalesSyncResponse {
  synced: SyncedSaleItem[];
  failed: FailedSaleItem[];
  skipped: SkippedSaleItem[];
}

export interface SyncHealth {
  pendingCount: number;
  failedCount: number;
}

/** The server's answer to a void; the upload reads only these fields. */
export interface VoidedInvoice {
  id?: number | null;
  invoice_no?: string | null;
  voided_at?: string | null;
  [field: string]: unknown;
}

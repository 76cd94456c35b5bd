// A billing context over a fresh POS state for the tests: hooks that record
// what the shell would show, clamps as the checkout applies them, and any
// draft store (the real local store in the tab tests).
import { createInitialPosState } from "../../state/posState";
import type { CatalogProduct, CompletedSale, DiscountType, DraftBillSnapshot, ProductBatch, SerialUnit } from "../../state/types";
import type { LoadedDrafts } from "../../store/records";
import { createAutosave } from "../autosave";
import type { BillingContext, DraftStore, FocusTarget, QueuedSale, ToastTone } from "../context";
import { saveActiveDraft } from "../tabs";

export const TODAY = "2026-06-15";
export const STORE_ID = 7;

export interface Recorded {
  toasts: { text: string; tone: ToastTone }[];
  renders: number;
  scheduledRenders: number;
  focus: FocusTarget[];
  pickerClosed: number;
  editingInvoice: boolean;
}

export interface Harness {
  ctx: BillingContext;
  seen: Recorded;
  queue: QueuedSale[];
}

/** An in-memory draft store with the local store's meaning, for tests that do not need storage. */
export function memoryDraftStore(): DraftStore & { rows: Map<string, { snapshot: DraftBillSnapshot; lineCount: number }>; activeKey: string | null; order: string[] | null } {
  const rows = new Map<string, { snapshot: DraftBillSnapshot; lineCount: number }>();
  const store = {
    rows,
    activeKey: null as string | null,
    order: null as string[] | null,
    async loadDrafts(): Promise<LoadedDrafts> {
      return {
        ...(store.order ? { tabOrder: [...store.order] } : {}),
        activeDraftKey: store.activeKey,
        drafts: [...rows].map(([draftKey, row]) => ({
          draftKey,
          lineCount: row.lineCount,
          payload: JSON.parse(JSON.stringify(row.snapshot)) as DraftBillSnapshot,
          updatedAt: "",
        })),
      };
    },
    async saveDraft(key: string, snapshot: DraftBillSnapshot, lineCount: number) {
      rows.delete(key);
      rows.set(key, { snapshot: JSON.parse(JSON.stringify(snapshot)) as DraftBillSnapshot, lineCount });
    },
    async removeDraft(key: string) {
      rows.delete(key);
    },
    async setActiveDraftKey(key: string | null) {
      store.activeKey = key;
    },
    async setDraftOrder(keys: readonly string[]) {
      store.order = [...keys];
    },
  };
  return store;
}

function clampLine(maxPercent: number) {
  return (value: unknown, type: DiscountType, lineAmount?: number): number => {
    const v = Math.max(0, Number(value) || 0);
    const p = Math.min(100, Math.max(0, maxPercent));
    const capped = type === "percent" ? Math.min(v, p) : lineAmount === undefined ? v : Math.min(v, (Math.max(0, lineAmount) * p) / 100);
    return Math.round(capped * 100) / 100;
  };
}

export function createHarness(options: { store?: DraftStore; scope?: string | null; catalog?: CatalogProduct[] } = {}): Harness {
  const state = createInitialPosState();
  state.catalog = options.catalog ?? [];
  state.supplierStateCode = "32";
  state.placeOfSupply = "32";
  state.posDiscountMode = "both";
  state.notice = "";
  state.queuedDraftCount = 0;
  const seen: Recorded = { toasts: [], renders: 0, scheduledRenders: 0, focus: [], pickerClosed: 0, editingInvoice: false };
  const queue: QueuedSale[] = [];
  let ids = 0;
  const scope = options.scope === undefined ? "https://demo.talvex.test|store:7" : options.scope;
  const ctx: BillingContext = {
    state,
    billDrafts: new Map(),
    vars: {
      placeOfSupplyEditing: false,
      customerSearchOpen: true,
      doctorSearchOpen: true,
      customerTransactionsOpen: false,
      customerCreateOpen: false,
      expandedLineSerials: new Set(),
    },
    hooks: {
      render: () => void (seen.renders += 1),
      scheduleRender: () => void (seen.scheduledRenders += 1),
      showToast: (text, tone) => void seen.toasts.push({ text, tone }),
      setPendingFocus: (target) => void seen.focus.push(target),
      closeProductPicker: () => {
        seen.pickerClosed += 1;
        state.showProductPicker = false;
        ctx.autosave.schedule();
        seen.renders += 1;
      },
      resetProductPicker: () => {
        state.showProductPicker = false;
        state.pickerMode = "search";
        state.pickerSourceProductId = null;
        state.productPickerSearch = "";
        state.expandedBatchProductIds = [];
        state.batchSearchByProductId = {};
      },
      isEditingPostedInvoice: () => seen.editingInvoice,
      ensureNotEditingInvoice: (text) => {
        if (!seen.editingInvoice) return true;
        state.notice = text;
        seen.toasts.push({ text, tone: "warning" });
        return false;
      },
      closePostedInvoice: () => undefined,
      clampLineDiscount: (value, type, amount) => clampLine(state.posMaxDiscountPercent)(value, type, amount),
      clampBillDiscount: (value) =>
        state.overallDiscountType === "percent"
          ? Math.min(Math.max(0, Number(value) || 0), state.posMaxDiscountPercent)
          : Math.max(0, Number(value) || 0),
      clampRedeemPoints: (points) => Math.max(0, Math.floor(Number(points) || 0)),
      resetPaymentEntry: () => undefined,
      resetCustomerForm: () => undefined,
      resetCustomerTransactions: () => undefined,
    },
    store: options.store ?? memoryDraftStore(),
    autosave: null as unknown as BillingContext["autosave"],
    localSaleQueue: () => queue,
    selectedStoreId: () => STORE_ID,
    operationalScope: () => scope,
    today: () => TODAY,
    newId: () => `id-${++ids}`,
  };
  ctx.autosave = createAutosave({ save: () => saveActiveDraft(ctx), isSuspended: () => seen.editingInvoice });
  return { ctx, seen, queue };
}

export function batch(id: number | string, fields: Partial<ProductBatch> = {}): ProductBatch {
  return {
    id,
    batchNo: `B${id}`,
    expiryDate: "2027-01-31",
    receivedAt: "2026-01-01",
    availableQty: 10,
    mrp: 60,
    sellingPrice: 50,
    packQty: 1,
    gstPercent: 12,
    purchasePrice: 30,
    ...fields,
  };
}

export function product(id: number, batches: ProductBatch[], fields: Partial<CatalogProduct> = {}): CatalogProduct {
  return {
    id,
    sku: `SKU${id}`,
    name: `Product ${id}`,
    genericName: "",
    composition: "",
    rxRequired: false,
    gstRate: 12,
    rackNo: "R1",
    packQty: 1,
    isLoose: false,
    unitLabel: "Strip",
    stockTrackingMode: "batch_expiry",
    batches,
    ...fields,
  };
}

export function unit(id: number, inventoryId: number, serialNumber = `SN${id}`): SerialUnit {
  return {
    id,
    inventoryId,
    serialNumber,
    normalizedSerial: serialNumber.replace(/\s+/g, "").toUpperCase(),
    status: "available",
    acquiredAt: null,
    warrantyStartsAt: null,
    warrantyExpiresAt: null,
  };
}

export function serialProduct(id: number, batches: ProductBatch[], units: SerialUnit[], fields: Partial<CatalogProduct> = {}): CatalogProduct {
  return product(id, batches, {
    stockTrackingMode: "serial",
    musical: {
      barcode: null,
      hsn: null,
      warrantyMonths: null,
      model: null,
      attributes: [],
      specifications: [],
      variants: [],
      availableSerialUnits: units,
    },
    ...fields,
  });
}

/** A queued sale holding the given serial units. */
export function queuedSale(
  status: QueuedSale["status"],
  serialUnitIds: number[],
  fields: Partial<CompletedSale> = {},
): QueuedSale {
  return {
    saleRef: fields.reference ?? `OFF-${serialUnitIds.join("-")}`,
    status,
    payload: {
      reference: `OFF-${serialUnitIds.join("-")}`,
      storeId: STORE_ID,
      lines: [{ serialUnitIds } as unknown as CompletedSale["lines"][number]],
      ...fields,
    } as CompletedSale,
  };
}

// Small records for the store's tests.
import type { CompletedSale, Customer, Doctor, DraftBillSnapshot } from "../../state/types";
import type { DesktopLocalStore } from "../localStore";
import type { CachedSalesReturn } from "../records";

export const SCOPE = "https://demo.talvex.test|store:7";

let counter = 0;

export function sale(fields: Partial<CompletedSale> = {}): CompletedSale {
  counter += 1;
  return {
    reference: `OFF-20250101-${String(counter).padStart(5, "0")}`,
    localTransactionId: `txn-${counter}`,
    storeId: 7,
    storeName: "Main",
    placeOfSupply: "",
    completedAt: "2025-01-01T10:00:00.000Z",
    paymentMode: "Cash",
    paymentEntries: [],
    paymentNotes: null,
    cashTendered: 0,
    changeDue: 0,
    paidAmount: 10,
    remainingAmount: 0,
    customerId: null,
    customerName: "Walk-in Customer",
    customerPhone: "",
    customerSearch: "",
    customer: null,
    patientName: "",
    doctorId: null,
    doctorName: "",
    doctor: null,
    exchangeContext: null,
    totals: {} as CompletedSale["totals"],
    discountContext: {} as CompletedSale["discountContext"],
    lines: [],
    ...fields,
  };
}

export function snapshot(note: string): DraftBillSnapshot {
  return { note } as unknown as DraftBillSnapshot;
}

export function salesReturn(id: number, fields: Partial<CachedSalesReturn> = {}): CachedSalesReturn {
  return {
    id,
    return_no: `SR-${String(id).padStart(4, "0")}`,
    return_date: `2025-01-${String((id % 28) + 1).padStart(2, "0")}`,
    invoice_no: `INV-${id}`,
    customer_name: `Customer ${id}`,
    total: id,
    ...fields,
  };
}

/** Gives the store a live master cache of the scope holding these profiles. */
export async function seedMasterCache(
  store: DesktopLocalStore,
  scope: string,
  customers: Customer[],
  doctors: Doctor[],
): Promise<void> {
  const zero = { customers: 0, doctors: 0, catalog: 0 };
  await store.saveMasterBootstrapPage(scope, {
    expectedToken: null,
    expectedAfter: zero,
    bootstrapToken: "seed",
    nextAfter: zero,
    customers,
    doctors,
    catalog: [],
    checkpoint: { globalCursor: 5, storeCursor: 7 },
    complete: true,
    loadedAt: "2025-06-15T09:00:00.000Z",
    settings: null,
    permissions: null,
  });
  await store.finishMasterBootstrap(scope);
  store.setMasterScope(scope);
}

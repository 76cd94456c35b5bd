// Sample data shown until a tenant's data loads.
import type { CatalogProduct, Customer, Doctor, ProductBatch } from "./types";

export const demoTenantHost = "demo.talvex.local";
export const demoStoreName = "Demo Pharmacy";
export const demoCashierName = "Demo Cashier";
export const demoNotice = "Demo data is shown until you sign in to your store.";
export const demoLastSyncAt = "2024-01-01T00:00:00.000Z";

export const demoCustomers: Customer[] = [
  { id: 1, customerCode: "WALKIN", name: "Walk-in Customer", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: true },
  { id: 2, name: "Asha Menon", phone: "9847000001", state: "32", loyaltyPointsBalance: 120, address: "Kochi", isDefault: false },
  { id: 3, name: "Ravi Kumar", phone: "9847000002", state: "32", loyaltyPointsBalance: 40, address: "Thrissur", isDefault: false },
  { id: 4, name: "Meera Nair", phone: "9847000003", state: "33", loyaltyPointsBalance: 0, address: "Chennai", isDefault: false },
];

export const demoDoctors: Doctor[] = [
  { id: 1, name: "Self", phone: "", address: "", specialty: "", isDefault: true },
  { id: 2, name: "Dr. Anil Joseph", phone: "9847100001", address: "Kochi", specialty: "General Medicine", isDefault: false },
  { id: 3, name: "Dr. Latha Varma", phone: "9847100002", address: "Kochi", specialty: "Paediatrics", isDefault: false },
];

function product(
  id: number,
  name: string,
  genericName: string,
  gstRate: number,
  rxRequired: boolean,
  batches: Array<[string, string, number, number]>,
): CatalogProduct {
  const rows: ProductBatch[] = batches.map(([batchNo, expiryDate, availableQty, sellingPrice], i) => ({
    id: id * 10 + i + 1,
    batchNo,
    expiryDate,
    availableQty,
    sellingPrice,
  }));
  return {
    id,
    sku: `DEMO-${id}`,
    name,
    genericName,
    composition: genericName,
    rxRequired,
    gstRate,
    rackNo: `R${id}`,
    packQty: 1,
    isLoose: false,
    unitLabel: "Strip",
    batches: rows,
  };
}

export const demoCatalog: CatalogProduct[] = [
  product(1, "Paracetamol 500", "Paracetamol", 12, false, [["PC-101", "2027-03-31", 40, 22], ["PC-102", "2027-09-30", 60, 22]]),
  product(2, "Amoxicillin 250", "Amoxicillin", 12, true, [["AM-201", "2026-12-31", 25, 85]]),
  product(3, "Cetirizine 10", "Cetirizine", 12, false, [["CT-301", "2027-06-30", 50, 18]]),
  product(4, "Vitamin C 500", "Ascorbic acid", 5, false, [["VC-401", "2027-01-31", 30, 45], ["VC-402", "2027-08-31", 30, 45]]),
  product(5, "Omeprazole 20", "Omeprazole", 12, true, [["OM-501", "2026-11-30", 20, 60]]),
  product(6, "ORS Sachet", "Oral rehydration salts", 5, false, [["OR-601", "2027-04-30", 100, 21]]),
  product(7, "Cough Syrup 100ml", "Dextromethorphan", 12, false, [["CS-701", "2026-10-31", 15, 98], ["CS-702", "2027-02-28", 15, 98]]),
];

import { describe, expect, it } from "vitest";
import type { CatalogProduct, CompletedSale, CompletedSaleLine } from "../state/types";
import { matchCatalogProduct, toSyncSalePayload } from "./salePayload";

const product = (id: number, fields: Partial<CatalogProduct> = {}): CatalogProduct => ({
  id, sku: `SKU-${id}`, name: `Product ${id}`, genericName: "", composition: "", rxRequired: false, gstRate: 12,
  rackNo: "R1", packQty: 10, isLoose: false, unitLabel: "Strip", batches: [], ...fields,
});

const catalog = [
  product(1, { sku: "PCM-650", name: "Paracetamol 650", genericName: "Paracetamol", rackNo: "A1", unitLabel: "Strip" }),
  product(2, { sku: "DUP", name: "Twin", genericName: "G1", composition: "X" }),
  product(3, { sku: "DUP", name: "Twin", genericName: "G1", composition: "Y" }),
  product(4, { sku: "", name: "Solo Syrup", genericName: "G2" }),
];

describe("matchCatalogProduct", () => {
  const cases: Array<[string, Partial<CompletedSaleLine>, number | null]> = [
    ["by id", { productId: 4, productSku: "PCM-650" }, 4],
    ["unknown id, unique SKU", { productId: 99, productSku: " pcm-650 " }, 1],
    ["shared SKU, no other hint", { productId: 99, productSku: "DUP" }, null],
    ["shared SKU and name still ambiguous, composition decides via name path", { productId: 99, productSku: "dup", productName: "twin", productGenericName: "g1", productComposition: "y" }, 3],
    ["no SKU, unique name", { productId: 0, productName: "SOLO SYRUP" }, 4],
    ["nothing to go on", { productId: 0, productName: "" }, null],
    ["several by name, generic does not narrow, no composition", { productName: "Twin", productGenericName: "G1" }, null],
  ];
  it.each(cases)("%s", (_label, line, expected) => {
    expect(matchCatalogProduct(line, catalog)?.id ?? null).toBe(expected);
  });
});

const line: CompletedSaleLine = {
  productId: 77, productName: "", productSku: "PCM-650", productGenericName: "", productComposition: "", rackNo: "",
  packQty: 0, unitLabel: "", isLoose: undefined as unknown as boolean, rxRequired: false, inventoryId: 5002,
  batchNo: " PCM2402 ", expiryDate: "2026-03-31", quantity: 2, mrp: 32, rate: 30, gstRate: 12,
  itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "fifo", fifoGroupId: null, isFifoSplit: false,
  serialUnitIds: [5, 5, 0, 7], serialNumbers: ["A", "", "A", "B"], lineSubtotal: 60, manualDiscountAmount: 0,
  overallDiscountShare: 0, loyaltyDiscountShare: 0, totalDiscountAmount: 0, taxableAmount: 53.57, gstAmount: 6.43,
  lineTotal: 60, effectiveUnitPrice: 30,
};

const completed: CompletedSale = {
  reference: "OFF-20250101-ABCDE", localTransactionId: "6f1c", billNo: " IND1/2025-26/00042 ", financialYear: "2025-26",
  storeId: 1, storeName: "Indiranagar", placeOfSupply: "", completedAt: "2025-06-01T10:00:00.000Z", paymentMode: "Cash",
  paymentEntries: [{ paymentMode: "Cash", amount: 60, referenceNo: null, notes: " " }], paymentNotes: null,
  cashTendered: 100, changeDue: 40, paidAmount: 60, remainingAmount: 0, customerId: 301, customerName: "Asha",
  customerPhone: "98", customerSearch: " Asha ",
  customer: { id: 301, name: "Asha", phone: "98", email: "", gstNo: "29ABCDE1234F1Z5", state: "29", address: "", isDefault: false },
  patientName: "", doctorId: null, doctorName: "", doctor: null, exchangeContext: null,
  totals: { subtotal: 60, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0, taxableValue: 53.57, gstAmount: 6.43, total: 60, summaryItemCount: 1, summaryQuantity: 2 },
  discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
  lines: [line],
  serialConflictResolutions: [{ resolvedAt: "2025-06-02T00:00:00.000Z", lineIndex: 0, productId: 77, productName: "Guitar", previousSerialUnitId: 0, previousSerialNumber: "OLD", replacementSerialUnitId: 7, replacementSerialNumber: "B" }],
};

describe("toSyncSalePayload", () => {
  it("gives the server form with its keys in order (golden)", () => {
    const payload = toSyncSalePayload({ saleRef: "OFF-20250101-ABCDE", queuedAt: "2025-06-01T10:00:01.000Z", payload: completed }, catalog);
    expect(JSON.stringify(payload, null, 1)).toMatchInlineSnapshot(`
      "{
       "reference": "OFF-20250101-ABCDE",
       "local_transaction_id": "6f1c",
       "invoice_no": "IND1/2025-26/00042",
       "financial_year": "2025-26",
       "store_id": 1,
       "completed_at": "2025-06-01T10:00:00.000Z",
       "payment_mode": "Cash",
       "payment_entries": [
        {
         "payment_mode": "Cash",
         "amount": 60,
         "reference_no": null,
         "notes": null
        }
       ],
       "payment_notes": null,
       "cash_tendered": 100,
       "change_due": 40,
       "paid_amount": 60,
       "remaining_amount": 0,
       "customer_id": 301,
       "customer_name": "Asha",
       "customer_phone": "98",
       "customer_search": "Asha",
       "customer": {
        "id": 301,
        "name": "Asha",
        "phone": "98",
        "gst_no": "29ABCDE1234F1Z5",
        "state": "29",
        "is_default": false
       },
       "patient_name": "",
       "doctor_id": null,
       "doctor_name": "",
       "doctor": null,
       "totals": {
        "subtotal": 60,
        "item_discount_amount": 0,
        "bill_discount": 0,
        "bill_discount_amount": 0,
        "loyalty_discount": 0,
        "discount_amount": 0,
        "taxable_amount": 53.57,
        "gst_amount": 6.43,
        "total": 60,
        "summary_item_count": 1,
        "summary_quantity": 2
       },
       "discount_context": {
        "overall_discount_type": "percent",
        "overall_discount_value": 0,
        "loyalty_redeem_points": 0,
        "loyalty_discount_amount": 0
       },
       "serial_conflict_resolutions": [
        {
         "resolved_at": "2025-06-02T00:00:00.000Z",
         "line_index": 0,
         "product_id": 77,
         "product_name": "Guitar",
         "previous_serial_unit_id": null,
         "previous_serial_number": "OLD",
         "replacement_serial_unit_id": 7,
         "replacement_serial_number": "B"
        }
       ],
       "lines": [
        {
         "product_id": 1,
         "product_name": "Paracetamol 650",
         "product_sku": "PCM-650",
         "generic_name": "Paracetamol",
         "composition": "",
         "rack_no": "A1",
         "unit_label": "Strip",
         "pack_qty": 10,
         "is_loose": false,
         "inventory_id": 5002,
         "batch_no": "PCM2402",
         "expiry_date": "2026-03-31",
         "quantity": 2,
         "mrp": 32,
         "price": 30,
         "gst_percent": 12,
         "item_discount_type": "percent",
         "item_discount_value": 0,
         "allocation_mode": "fifo",
         "fifo_group_id": null,
         "is_fifo_split": false,
         "serial_unit_ids": [
          5,
          7
         ],
         "serial_numbers": [
          "A",
          "B"
         ],
         "line_subtotal": 60,
         "manual_discount_amount": 0,
         "overall_discount_share": 0,
         "loyalty_discount_share": 0,
         "total_discount_amount": 0,
         "taxable_amount": 53.57,
         "gst_amount": 6.43,
         "line_total": 60,
         "effective_unit_price": 30
        }
       ]
      }"
    `);
  });

  it("falls back to the queue's reference and time, and leaves empty optional keys out", () => {
    const bare = { ...completed, reference: " ", localTransactionId: "", billNo: undefined, financialYear: undefined, completedAt: "", customer: null, lines: [] };
    const payload = toSyncSalePayload({ saleRef: "pending-1", queuedAt: "2025-06-01T10:00:01.000Z", payload: bare }, catalog);
    expect(payload).toMatchObject({ reference: "pending-1", local_transaction_id: "pending-1", completed_at: "2025-06-01T10:00:01.000Z", customer: null });
    expect(Object.keys(payload)).not.toContain("invoice_no");
    expect(Object.keys(payload)).not.toContain("financial_year");
    expect(Object.keys(payload)).not.toContain("place_of_supply");
  });
});

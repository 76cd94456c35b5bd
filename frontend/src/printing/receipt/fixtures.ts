// Sales and profiles for the receipt tests and the PDF end-to-end check.
import type { CompletedSale, CompletedSaleLine, InvoiceProfile } from "../../state/types";

export function saleLine(over: Partial<CompletedSaleLine> = {}): CompletedSaleLine {
  return {
    productId: 1, productName: "Paracetamol 650mg", productSku: "", productGenericName: "", productComposition: "",
    rackNo: "", packQty: 1, unitLabel: "Strip", isLoose: false, rxRequired: false, inventoryId: 5, batchNo: "PCM2402",
    expiryDate: "2026-03-31", quantity: 2, mrp: 32, rate: 30, gstRate: 12, itemDiscountType: "percent",
    itemDiscountValue: 0, allocationMode: "fifo", fifoGroupId: null, isFifoSplit: false, serialUnitIds: [],
    serialNumbers: [], lineSubtotal: 60, manualDiscountAmount: 0, overallDiscountShare: 0, loyaltyDiscountShare: 0,
    totalDiscountAmount: 0, taxableAmount: 53.57, gstAmount: 6.43, lineTotal: 60, effectiveUnitPrice: 30,
    ...over,
  } as CompletedSaleLine;
}

export function receiptSale(over: Partial<CompletedSale> = {}): CompletedSale {
  return {
    reference: "OFF-20250401-AB12C", localTransactionId: "7b0c3c39-4a4c-4c47-9a37-3d6b0f6f3e11",
    storeId: 1, storeName: "Sunrise", placeOfSupply: "29", completedAt: "2025-04-01T10:15:00.000Z",
    paymentMode: "Cash", paymentEntries: [], paymentNotes: null, cashTendered: 100, changeDue: 40, paidAmount: 60,
    remainingAmount: 0, customerId: 7, customerName: "Asha Rao", customerPhone: "9876543210", customerSearch: "",
    customer: null, patientName: "Ravi", doctorId: null, doctorName: "Dr. Menon", doctor: null, exchangeContext: null,
    totals: {
      subtotal: 60, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0,
      discountAmount: 0, taxableValue: 53.57, gstAmount: 6.43, total: 60, summaryItemCount: 1, summaryQuantity: 2,
    },
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    lines: [saleLine()],
    ...over,
  } as CompletedSale;
}

const allContent = {
  store_address: true, store_phone: true, customer_info: true, patient_name: true, doctor_name: true,
  payment_mode: true, item_batch: true, item_expiry: true, item_gst: true, totals_breakup: true, payment_notes: true,
};

export type ReceiptProfileKind = "thermal3" | "thermal2" | "thermal80" | "thermal58" | "a4" | "a5";

const templates: Record<ReceiptProfileKind, Record<string, unknown>> = {
  thermal3: { key: "thermal_3_with_customer", is_thermal: true, page_size: "3in", width_mm: 76.2, height_mm: null, sheet_width: "76.2mm", shows_customer_info: true },
  thermal2: { key: "thermal_2_basic", is_thermal: true, page_size: "2in", width_mm: 50.8, height_mm: null, sheet_width: "50.8mm", shows_customer_info: true },
  thermal80: { key: "thermal_3_80mm", is_thermal: true, page_size: "80mm", width_mm: 80, height_mm: null, sheet_width: "80mm", shows_customer_info: true },
  thermal58: { key: "thermal_2_58mm", is_thermal: true, page_size: "58mm", width_mm: 58, height_mm: null, sheet_width: "58mm", shows_customer_info: true },
  a5: { key: "a5", is_thermal: false, page_size: "A5", width_mm: 148, height_mm: 210, sheet_width: "148mm", shows_customer_info: true },
  a4: { key: "a4", is_thermal: false, page_size: "A4", width_mm: 210, height_mm: 297, sheet_width: "210mm", shows_customer_info: true },
};

export function receiptProfileOf(kind: ReceiptProfileKind, over: Partial<InvoiceProfile> = {}): InvoiceProfile {
  return {
    template: { ...templates[kind] },
    content: { ...allContent },
    appearance: { footer_note_enabled: true, footer_note_text: "", footer_wish_enabled: true, footer_wish_text: "" },
    branding: {},
    store: {
      name: "Sunrise Pharmacy", address: "100 Feet Road", phone: "08041234567", email: "ind@sunrise.test",
      gstNo: "29AAACS1234F1Z5", stateCode: "29", drugLicenseNo1: "KA-B-20-1", drugLicenseNo2: "",
    },
    pricesIncludeGst: true,
    ...over,
  };
}

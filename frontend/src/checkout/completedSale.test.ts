// The frozen sale: golden records with GST-inclusive and exclusive prices, the
// fallbacks of a line, the discount switches and the invoice profile's flags.
import { describe, expect, it } from "vitest";
import { computeCartTotals } from "../state/totals";
import type { DesktopLocalStore } from "../store/localStore";
import { beginCheckout } from "./beginCheckout";
import { buildCompletedSale, buildQueuedCheckoutSummary } from "./completedSale";
import type { CheckoutContext } from "./context";
import { buildInvoiceProfile } from "./invoiceProfile";
import { summarizePayments } from "./paymentQueries";
import { line, makeCheckout, product } from "./testing/harness";

function freeze(ctx: CheckoutContext, billNo: string | null = "BLR/2025-26/00001") {
  const totals = computeCartTotals(ctx.state);
  const payment = summarizePayments(ctx, totals.total);
  const reference = billNo ? "txn-1" : "OFF-20250615-AB12C";
  const summary = buildQueuedCheckoutSummary(ctx, reference, billNo, payment, totals);
  const sale = buildCompletedSale(ctx, reference, "txn-1", billNo, "2025-26", payment, totals, summary);
  return { sale, summary };
}

const profile = {
  template: { key: "a4", label: "A4" },
  content: { patient_name: true, doctor_name: true, item_batch: true, item_expiry: true, hsn: true },
  appearance: { accent: "#123" },
  branding: { footer: "Thank you" },
  store: {
    name: "Indiranagar", address: "100 Ft Road", phone: "080-1", email: "", gstNo: "29ABCDE1234F1Z5",
    stateCode: "29", drugLicenseNo1: "DL-1", drugLicenseNo2: "",
  },
};

function golden(inclusive: boolean) {
  const tax = inclusive
    ? { taxableAmount: 26.79, gstAmount: 3.21, lineTotal: 30 }
    : { taxableAmount: 30, gstAmount: 3.6, lineTotal: 33.6 };
  const total = tax.lineTotal;
  return {
    reference: "txn-1",
    localTransactionId: "txn-1",
    billNo: "BLR/2025-26/00001",
    financialYear: "2025-26",
    storeId: 7,
    storeName: "Indiranagar",
    placeOfSupply: "29",
    completedAt: "2025-06-15T09:30:00.000Z",
    invoiceProfile: { ...profile, pricesIncludeGst: inclusive },
    paymentMode: "Cash",
    paymentEntries: [{ paymentMode: "Cash", amount: total, referenceNo: null, notes: null }],
    paymentNotes: null,
    cashTendered: total,
    changeDue: 0,
    paidAmount: total,
    remainingAmount: 0,
    customerId: 11,
    customerName: "Asha Rao",
    customerPhone: "9876543210",
    customerSearch: "Asha Rao",
    customer: { id: 11, name: "Asha Rao", phone: "9876543210", email: "asha@example.test", gstNo: "", state: "29", address: "MG Road", isDefault: false },
    patientName: "Ravi",
    doctorId: 21,
    doctorName: "Dr. Mehta",
    doctor: { id: 21, name: "Dr. Mehta", phone: "080", address: "Clinic", specialty: "GP", isDefault: false },
    exchangeContext: null,
    totals: {
      subtotal: 30, itemDiscountAmount: 0, billDiscount: 0, billDiscountAmount: 0, loyaltyDiscount: 0, discountAmount: 0,
      taxableValue: tax.taxableAmount, gstAmount: tax.gstAmount, total, summaryItemCount: 1, summaryQuantity: 3,
    },
    discountContext: { overallDiscountType: "percent", overallDiscountValue: 0, loyaltyRedeemPoints: 0, loyaltyDiscountAmount: 0 },
    lines: [{
      productId: 101, productName: "Paracetamol 500", productSku: "PARA-500", productGenericName: "Paracetamol",
      productComposition: "Paracetamol 500 mg", rackNo: "A1", packQty: 10, unitLabel: "Strip", isLoose: false,
      rxRequired: false, inventoryId: 501, batchNo: "B1", expiryDate: "2027-01-31", quantity: 3, mrp: 12, rate: 10,
      gstRate: 12, itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "manual", fifoGroupId: null,
      isFifoSplit: false, serialUnitIds: [], serialNumbers: [], lineSubtotal: 30, manualDiscountAmount: 0,
      overallDiscountShare: 0, loyaltyDiscountShare: 0, totalDiscountAmount: 0,
      taxableAmount: tax.taxableAmount, gstAmount: tax.gstAmount, lineTotal: tax.lineTotal, effectiveUnitPrice: 10,
    }],
  };
}

describe("CompletedSale", () => {
  it.each([true, false])("golden record, prices including GST: %s", (inclusive) => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.posPricesIncludeGst = inclusive;
    ctx.state.selectedDoctorId = 21;
    ctx.state.doctorName = "Dr. Mehta";
    beginCheckout(ctx, "Cash");
    const { sale, summary } = freeze(ctx);
    // Key order is part of the stored form.
    expect(JSON.stringify(sale)).toBe(JSON.stringify(golden(inclusive)));
    expect(summary).toMatchObject({
      status: "queued", title: "Payment Saved Locally", reference: "txn-1", invoiceNumber: "BLR/2025-26/00001",
      subtitle: "This invoice is waiting for the device to reconnect before sync.", totalAmount: golden(inclusive).totals.total,
      customerName: "Asha Rao", doctorName: "Dr. Mehta", paymentBreakdown: [{ paymentMode: "Cash", amount: golden(inclusive).totals.total, referenceNo: null }],
    });
    expect(summary.postedAtLabel).not.toBeNull();
    expect("syncError" in summary).toBe(false);
  });

  it("an unnumbered bill has no billNo, keeps the financial year and no posted label", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    beginCheckout(ctx, "Credit");
    const { sale, summary } = freeze(ctx, null);
    expect("billNo" in sale).toBe(false);
    expect(sale.financialYear).toBe("2025-26");
    expect([sale.paidAmount, sale.remainingAmount]).toEqual([0, 30]);
    expect([summary.title, summary.postedAtLabel, summary.invoiceNumber]).toEqual(["Bill Saved Locally", null, null]);
  });

  it("a line whose product left the catalog falls back field by field", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.catalog = [];
    ctx.state.cart = [line({ unitLabel: "", packQty: 0, batchId: "x" })];
    beginCheckout(ctx, "Cash");
    const l = freeze(ctx).sale.lines[0]!;
    expect([l.productSku, l.productGenericName, l.productComposition, l.unitLabel, l.packQty, l.inventoryId, l.rackNo]).toEqual(
      ["", "", "", "Unit", 1, null, ""],
    );
  });

  it("discount switches: item off gives 0 item values, bill off gives 0 bill value but keeps its type", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.posDiscountMode = "item_only";
    ctx.state.cart = [line({ itemDiscountValue: 5 })];
    ctx.state.overallDiscountType = "amount";
    ctx.state.overallDiscountValue = 3;
    beginCheckout(ctx, "Cash");
    let sale = freeze(ctx).sale;
    expect(sale.discountContext).toMatchObject({ overallDiscountType: "amount", overallDiscountValue: 0 });
    expect(sale.lines[0]!.itemDiscountValue).toBe(5);
    ctx.state.posDiscountMode = "overall_only";
    sale = freeze(ctx).sale;
    expect(sale.lines[0]!.itemDiscountValue).toBe(0);
    expect(sale.discountContext.overallDiscountValue).toBe(3);
  });

  it("walk-in without a selection or typed name", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.selectedCustomerId = null;
    ctx.state.customerName = "  ";
    const { sale } = freeze(ctx);
    expect([sale.customerName, sale.customer, sale.customerPhone]).toEqual(["Walk-in Customer", null, ""]);
  });

  it("serial units of a line are kept as lists", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.cart = [line({ serialUnitId: 77, serialNumber: "SN-77" })];
    const l = freeze(ctx).sale.lines[0]!;
    expect([l.serialUnitIds, l.serialNumbers]).toEqual([[77], ["SN-77"]]);
  });
});

describe("invoice profile", () => {
  it.each([
    { name: "pharmacy keeps every flag", industry: "pharmacy", batchTracked: true, off: [] as string[] },
    { name: "retail without batches switches four flags off", industry: "retail", batchTracked: false, off: ["patient_name", "doctor_name", "item_batch", "item_expiry"] },
    { name: "retail with a batch-tracked product keeps batch and expiry", industry: "retail", batchTracked: true, off: ["patient_name", "doctor_name"] },
  ])("$name", ({ industry, batchTracked, off }) => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.state.tenantIndustry = industry;
    ctx.state.catalog = [product({ stockTrackingMode: batchTracked ? "batch_expiry" : "serial" })];
    const p = buildInvoiceProfile(ctx)!;
    for (const flag of ["patient_name", "doctor_name", "item_batch", "item_expiry"]) {
      expect(p.content[flag]).toBe(!off.includes(flag));
    }
    expect(p.content.hsn).toBe(true);
    expect(ctx.vars.bootstrapPayload!.settings!.invoice_content!.patient_name).toBe(true);
  });

  it("is absent without a template or a store", () => {
    const { ctx } = makeCheckout({} as DesktopLocalStore);
    ctx.vars.bootstrapPayload!.settings = {};
    expect(buildInvoiceProfile(ctx)).toBeUndefined();
    expect("invoiceProfile" in freeze(ctx).sale).toBe(false);
  });
});


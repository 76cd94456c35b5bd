// A bill tab's whole work as one record: capture, apply, emptiness.
import type { DraftBillSnapshot } from "../state/types";
import type { BillingContext } from "./context";
import { rebindActiveCart } from "./refresh";
import { cloneCheckoutSummary, cloneExchangeContext, normalizeCartLines, normalizeStateCode, roundMoney } from "./rules";

function defaultDoctor(ctx: BillingContext) {
  return ctx.state.doctors.find((doctor) => doctor.isDefault) ?? null;
}

export function createEmptyBillSnapshot(ctx: BillingContext): DraftBillSnapshot {
  const doctor = defaultDoctor(ctx);
  return {
    selectedCustomerId: null,
    customerName: "",
    placeOfSupply: ctx.state.supplierStateCode,
    selectedDoctorId: doctor ? doctor.id : null,
    patientName: "",
    doctorName: doctor ? doctor.name : "",
    overallDiscountType: "percent",
    overallDiscountValue: 0,
    loyaltyRedeemPoints: 0,
    selectedPaymentMode: null,
    lastInvoiceRef: null,
    checkoutSummary: null,
    exchangeContext: null,
    showProductPicker: false,
    pickerMode: "search",
    pickerSourceProductId: null,
    productPickerSearch: "",
    rowSearchTerm: "",
    expandedBatchProductIds: [],
    batchSearchByProductId: {},
    cart: [],
  };
}

export function captureBillSnapshot(ctx: BillingContext): DraftBillSnapshot {
  const s = ctx.state;
  return {
    selectedCustomerId: s.selectedCustomerId,
    customerName: s.customerName,
    placeOfSupply: s.placeOfSupply,
    selectedDoctorId: s.selectedDoctorId,
    patientName: s.patientName,
    doctorName: s.doctorName,
    overallDiscountType: s.overallDiscountType,
    overallDiscountValue: s.overallDiscountValue,
    loyaltyRedeemPoints: s.loyaltyRedeemPoints,
    selectedPaymentMode: s.selectedPaymentMode,
    lastInvoiceRef: s.lastInvoiceRef,
    checkoutSummary: cloneCheckoutSummary(s.checkoutSummary),
    exchangeContext: cloneExchangeContext(s.exchangeContext),
    showProductPicker: s.showProductPicker,
    pickerMode: s.pickerMode,
    pickerSourceProductId: s.pickerSourceProductId,
    productPickerSearch: s.productPickerSearch,
    rowSearchTerm: s.rowSearchTerm,
    expandedBatchProductIds: [...s.expandedBatchProductIds],
    batchSearchByProductId: { ...s.batchSearchByProductId },
    cart: normalizeCartLines(s.cart),
  };
}

function hasSoldLine(snapshot: Pick<DraftBillSnapshot, "cart">): boolean {
  return (snapshot.cart ?? []).some((line) => Boolean(line?.productId) && Number(line.quantity) > 0);
}

export function isBillSnapshotEmpty(snapshot: Pick<DraftBillSnapshot, "cart">): boolean {
  return !hasSoldLine(snapshot);
}

/**
 * A doctor other than the default is work. No doctor at all is not: the bill
 * of a fresh or reset state has none, and it must count as idle.
 */
function doctorIsWork(doctorName: unknown, defaultDoctorName: string): boolean {
  const name = typeof doctorName === "string" ? doctorName.trim() : "";
  return name !== "" && name !== defaultDoctorName;
}

export function billSnapshotHasWork(ctx: BillingContext, snapshot: DraftBillSnapshot): boolean {
  const defaultDoctorName = (defaultDoctor(ctx)?.name ?? "").trim();
  return (
    hasSoldLine(snapshot) ||
    Boolean(snapshot.checkoutSummary) ||
    (snapshot.selectedCustomerId !== null && snapshot.selectedCustomerId !== undefined) ||
    (snapshot.customerName ?? "").trim() !== "" ||
    (snapshot.patientName ?? "") !== "" ||
    doctorIsWork(snapshot.doctorName, defaultDoctorName) ||
    Number(snapshot.overallDiscountValue) > 0 ||
    Number(snapshot.loyaltyRedeemPoints) > 0 ||
    Boolean(snapshot.lastInvoiceRef) ||
    Boolean(snapshot.exchangeContext)
  );
}

/** A bill is finished once checkout has summarised it; its lines and amounts stay as sold. */
export function isFinishedSnapshot(snapshot: Pick<DraftBillSnapshot, "checkoutSummary">): boolean {
  return Boolean(snapshot.checkoutSummary);
}

export function applyBillSnapshot(ctx: BillingContext, snapshot: DraftBillSnapshot): void {
  const s = ctx.state;
  const { hooks, vars } = ctx;
  const finished = isFinishedSnapshot(snapshot);

  s.selectedCustomerId = snapshot.selectedCustomerId ?? null;
  s.customerName = snapshot.customerName ?? "";
  s.placeOfSupply = normalizeStateCode(snapshot.placeOfSupply) || s.supplierStateCode;
  vars.placeOfSupplyEditing = false;
  s.selectedDoctorId = snapshot.selectedDoctorId ?? null;
  s.patientName = snapshot.patientName ?? "";
  s.doctorName = snapshot.doctorName ?? "";
  s.overallDiscountType = snapshot.overallDiscountType === "amount" ? "amount" : "percent";
  s.overallDiscountValue = Number(snapshot.overallDiscountValue) || 0;

  const points = Number(snapshot.loyaltyRedeemPoints) || 0;
  s.loyaltyRedeemPoints = finished ? points : hooks.clampRedeemPoints(points);

  s.selectedPaymentMode = snapshot.selectedPaymentMode ?? null;
  s.lastInvoiceRef = snapshot.lastInvoiceRef ?? null;
  s.checkoutSummary = cloneCheckoutSummary(snapshot.checkoutSummary);
  s.exchangeContext = cloneExchangeContext(snapshot.exchangeContext);
  s.showProductPicker = Boolean(snapshot.showProductPicker);
  s.pickerMode = snapshot.pickerMode === "alternates" ? "alternates" : "search";
  s.pickerSourceProductId = snapshot.pickerSourceProductId ?? null;
  s.productPickerSearch = snapshot.productPickerSearch ?? "";
  s.rowSearchTerm = snapshot.rowSearchTerm ?? "";
  s.expandedBatchProductIds = Array.isArray(snapshot.expandedBatchProductIds) ? [...snapshot.expandedBatchProductIds] : [];
  s.batchSearchByProductId = { ...(snapshot.batchSearchByProductId ?? {}) };

  s.cart = normalizeCartLines(snapshot.cart);
  if (!finished) {
    rebindActiveCart(ctx);
    for (const line of s.cart) {
      line.itemDiscountValue = hooks.clampLineDiscount(
        line.itemDiscountValue,
        line.itemDiscountType,
        roundMoney(line.quantity * line.rate),
      );
    }
    s.overallDiscountValue = hooks.clampBillDiscount(s.overallDiscountValue);
  }

  hooks.resetPaymentEntry();
  vars.customerSearchOpen = s.selectedCustomerId === null;
  vars.doctorSearchOpen = s.selectedDoctorId === null;
  vars.customerTransactionsOpen = false;
  hooks.resetCustomerTransactions();
  vars.customerCreateOpen = false;
  hooks.resetCustomerForm();
  if (!s.showProductPicker) hooks.resetProductPicker();
}

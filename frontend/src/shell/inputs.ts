// The input and change listeners: what typing into or changing a field does,
// by the marker attribute the field carries (first match wins).
import { formatMoney, roundMoney } from "../state/money";
import { normalizeStateCode } from "../state/gstStates";
import type { ShellContext } from "./context";
import { renderProductPicker } from "./render";

type Field = HTMLInputElement & HTMLSelectElement & HTMLTextAreaElement;

const isTrue = (el: Element, name: string): boolean => el.getAttribute(name) === "true";

function normalizedName(text: string): string {
  return text.trim().replace(/\s+/g, " ").toLowerCase();
}

function updateDenomination(ctx: ShellContext, el: Field): void {
  const { vars } = ctx;
  const denomination = el.getAttribute("data-cash-denomination") ?? "";
  const typed = Math.trunc(Number(el.value));
  const count = Number.isFinite(typed) ? Math.max(0, typed) : 0;
  vars.cashCloseDenominations[denomination] = count;
  const amount = ctx.root.querySelector(`[data-denomination-amount="${denomination.replace(/["\\]/g, "\\$&")}"]`);
  if (amount) amount.textContent = formatMoney(Number(denomination) * count);
  const h = ctx.registries.handlers;
  const total = h.denominationTotal
    ? h.denominationTotal()
    : Object.entries(vars.cashCloseDenominations).reduce((sum, [d, n]) => sum + Number(d) * Number(n), 0);
  const totalEl = ctx.root.querySelector("[data-cash-counted-total]");
  if (totalEl) totalEl.textContent = formatMoney(total);
  const diffEl = ctx.root.querySelector("[data-cash-difference]");
  if (diffEl) {
    const difference = roundMoney(total - (h.expectedCash?.() ?? 0));
    diffEl.textContent = formatMoney(difference);
    diffEl.classList.toggle("is-negative", difference < 0);
    diffEl.classList.toggle("is-positive", difference > 0);
  }
}

const customerFields: Record<string, string> = {
  "data-new-customer-name": "name",
  "data-new-customer-phone": "phone",
  "data-new-customer-email": "email",
  "data-new-customer-gstin": "gstNo",
  "data-new-customer-state": "state",
  "data-new-customer-address": "address",
};

function setCustomerFormField(ctx: ShellContext, el: Element, attr: string, value: string): void {
  void ctx.registries.handlers.setNewCustomerField?.(customerFields[attr], value);
  // The form does not render while typing: the field's message goes at once.
  el.closest(".entity-modal-field")?.querySelector(".entity-modal-error")?.remove();
  el.closest(".entity-modal-field")?.classList.remove("is-invalid");
}

/** Listener 13. */
export function onInput(ctx: ShellContext, event: Event): void {
  const el = event.target as Field | null;
  if (!el || typeof el.getAttribute !== "function") return;
  const { vars, state } = ctx;
  const h = ctx.registries.handlers;
  const value = el.value ?? "";
  if (el.hasAttribute("data-cash-denomination")) return updateDenomination(ctx, el);
  if (isTrue(el, "data-auth-base-url") || isTrue(el, "data-auth-email") || isTrue(el, "data-auth-password")) {
    const key = isTrue(el, "data-auth-base-url") ? "baseUrl" : isTrue(el, "data-auth-email") ? "email" : "password";
    vars.loginForm = { ...vars.loginForm, [key]: value };
    vars.authError = "";
    return;
  }
  if (vars.screenPhase !== "ready") return;
  if (isTrue(el, "data-quick-product-search-input") || isTrue(el, "data-row-search-input")) {
    state.rowSearchTerm = value;
    ctx.scheduleAutosave();
    void h.scheduleProductSearch?.(value);
    return;
  }
  if (isTrue(el, "data-picker-search-input")) {
    state.productPickerSearch = value;
    const match = h.matchSerialNumber?.(value) ?? null;
    if (match) {
      state.expandedBatchProductIds = [match.productId];
      state.batchSearchByProductId = { [String(match.productId)]: value };
    } else {
      state.expandedBatchProductIds = [];
      state.batchSearchByProductId = {};
    }
    ctx.setPendingFocus("picker-search");
    ctx.scheduleAutosave();
    // The cards below the first ones are out of view: they may follow right after the frame.
    renderProductPicker(ctx, { later: true });
    return;
  }
  if (isTrue(el, "data-invoice-workspace-search")) {
    vars.invoiceListSearch = value;
    return;
  }
  if (isTrue(el, "data-sales-return-list-search")) {
    vars.salesReturnSearch = value;
    return;
  }
  if (isTrue(el, "data-batch-search-input")) {
    void h.setBatchSearch?.(Number(el.getAttribute("data-product-id")), value);
    return;
  }
  if (isTrue(el, "data-customer-input")) {
    state.customerName = value;
    const selected = state.customers.find((c) => c.id === state.selectedCustomerId);
    if (!selected || normalizedName(selected.name) !== normalizedName(value)) {
      state.selectedCustomerId = null;
      void h.setPlaceOfSupplyFromCustomer?.(null);
      state.loyaltyRedeemPoints = 0;
    }
    ctx.setPendingFocus("customer-input");
    ctx.scheduleAutosave();
    ctx.render();
    return;
  }
  const customerAttr = Object.keys(customerFields).find((a) => el.hasAttribute(a));
  if (customerAttr) {
    setCustomerFormField(ctx, el, customerAttr, value);
    return;
  }
  if (isTrue(el, "data-patient-input")) {
    state.patientName = value;
    const clear = el.parentElement?.querySelector<HTMLElement>('[data-action="clear-patient"]');
    if (clear) clear.hidden = value === "";
    ctx.scheduleAutosave();
    return;
  }
  if (isTrue(el, "data-doctor-input")) {
    state.doctorName = value;
    const selected = state.doctors.find((d) => d.id === state.selectedDoctorId);
    if (selected && normalizedName(selected.name) !== normalizedName(value)) state.selectedDoctorId = null;
    ctx.setPendingFocus("doctor-input");
    ctx.scheduleAutosave();
    ctx.render();
    return;
  }
  if (isTrue(el, "data-invoice-search-input")) {
    state.invoiceSearch = value;
    ctx.setPendingFocus("invoice-search");
    ctx.render();
    return;
  }
  if (el.hasAttribute("data-sales-return-qty")) {
    void h.setReturnQuantity?.(Number(el.getAttribute("data-sale-item-id")), value);
    return;
  }
  const entryKey = el.getAttribute("data-entry-key") ?? "";
  if (isTrue(el, "data-payment-entry-amount")) {
    void h.setPaymentRowAmount?.(entryKey, value);
    void h.markPaymentRowEditing?.(entryKey);
    return;
  }
  if (isTrue(el, "data-payment-entry-reference")) {
    void h.setPaymentRowReference?.(entryKey, value);
    return;
  }
  if (isTrue(el, "data-cash-collected-input")) {
    vars.cashCollectedInput = value;
    vars.cashCollectedEdited = true;
    return;
  }
  if (isTrue(el, "data-payment-notes")) {
    vars.paymentNotes = value;
    return;
  }
  if (isTrue(el, "data-sales-return-reason")) {
    vars.salesReturnReason = value;
  }
}

function allowsBillDiscount(ctx: ShellContext): boolean {
  const h = ctx.registries.handlers.allowsBillDiscount;
  return h ? h() : ctx.state.posDiscountMode !== "item_only";
}

function clampBill(ctx: ShellContext, value: unknown): number {
  const h = ctx.registries.handlers.clampBillDiscount;
  const n = Number(value);
  return h ? h(value) : Number.isFinite(n) ? Math.max(0, n) : 0;
}

/** Listener 14 (phase "ready" only). */
export function onChange(ctx: ShellContext, event: Event): void {
  if (ctx.vars.screenPhase !== "ready") return;
  const el = event.target as Field | null;
  if (!el || typeof el.getAttribute !== "function") return;
  const { vars, state } = ctx;
  const h = ctx.registries.handlers;
  const value = el.value ?? "";
  if (el.hasAttribute("data-serial-conflict-line-index") && el.hasAttribute("data-serial-conflict-unit-id")) {
    void h.toggleSerialConflictUnit?.(
      Number(el.getAttribute("data-serial-conflict-line-index")),
      Number(el.getAttribute("data-serial-conflict-unit-id")),
      el.checked,
    );
    return;
  }
  if (isTrue(el, "data-invoice-workspace-custom-date")) {
    vars.invoiceCustomDate = value;
    if (value.trim() === "") void h.clearInvoiceDateFilter?.();
    else {
      vars.invoiceDateFilter = "custom";
      vars.invoiceFilterMenuOpen = false;
      void h.refreshInvoiceWorkspace?.(false);
    }
    return;
  }
  if (el.hasAttribute("data-item-discount-value")) {
    void h.setLineDiscountValue?.(el.getAttribute("data-item-discount-value") ?? "", value);
    return;
  }
  if (el.hasAttribute("data-item-discount-type")) {
    void h.setLineDiscountType?.(el.getAttribute("data-item-discount-type") ?? "", value);
    return;
  }
  if (isTrue(el, "data-discount-input")) {
    state.overallDiscountValue = allowsBillDiscount(ctx) ? clampBill(ctx, value) : 0;
    ctx.scheduleAutosave();
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-discount-type")) {
    if (!allowsBillDiscount(ctx)) {
      state.overallDiscountValue = 0;
      ctx.scheduleRender();
      return;
    }
    state.overallDiscountType = value === "amount" ? "amount" : "percent";
    state.overallDiscountValue = clampBill(ctx, state.overallDiscountValue);
    ctx.scheduleAutosave();
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-place-of-supply")) {
    state.placeOfSupply = normalizeStateCode(value);
    vars.placeOfSupplyEditing = false;
    ctx.scheduleAutosave();
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-loyalty-input")) {
    const n = Math.trunc(Number(value));
    state.loyaltyRedeemPoints = h.clampRedeemPoints ? h.clampRedeemPoints(value) : Number.isFinite(n) ? Math.max(0, n) : 0;
    ctx.scheduleAutosave();
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-sales-return-date")) {
    vars.salesReturnDate = value;
    ctx.scheduleRender();
    return;
  }
  const entryKey = el.getAttribute("data-entry-key") ?? "";
  if (isTrue(el, "data-payment-entry-mode")) {
    void h.setPaymentRowMode?.(entryKey, value);
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-payment-entry-amount")) {
    void h.setPaymentRowAmount?.(entryKey, value);
    void h.finishPaymentRowEdit?.(entryKey);
    ctx.scheduleRender();
    return;
  }
  if (isTrue(el, "data-payment-entry-reference")) {
    void h.setPaymentRowReference?.(entryKey, value);
    return;
  }
  if (isTrue(el, "data-cash-collected-input")) {
    vars.cashCollectedInput = value;
    vars.cashCollectedEdited = true;
    ctx.scheduleRender();
  }
}

// One call that gives the application the billing screen's views and the
// picker's handlers, built over the shell's routines:
//   const parts = billingScreenParts(shellLike, billingContext, predicates);
//   registerHandlers(registries, parts.handlers); registerViews(registries, parts.views);
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { CheckoutSummary } from "../../state/types";
import type { CheckoutFocusTarget } from "../../checkout/context";
import type { CheckoutViewContext } from "../../checkout/views/context";
import type { BillingContext, FocusTarget, ToastTone } from "../context";
import type { PickerContext } from "../search/context";
import { pickerHandlers } from "../search";
import type { SalesViewContext } from "./context";
import { billingViews } from "./index";
import { setPlaceOfSupplyFromCustomer } from "./placeOfSupply";

export interface BillingScreenShell {
  state: PosState;
  vars: AppVariables;
  root: HTMLElement;
  doc: Document;
  render(): void;
  setPendingFocus(target: FocusTarget | CheckoutFocusTarget | null): void;
  scheduleAutosave(): void;
  showToast(text: string, tone?: ToastTone): void;
  isDesktop(): boolean;
  now(): Date;
}

export interface BillingScreenOptions {
  isEditingPostedInvoice(): boolean;
  isReviewingPostedInvoice(): boolean;
  isActiveBillComplete(): boolean;
  /** Base URL of the signed-in tenant, or empty. */
  tenantBaseUrl(): string;
  pageUrl?(): string;
  editedInvoiceRedeemedPoints?(customerId: number): number;
  postedInvoiceSummary?(invoice: Record<string, unknown>): CheckoutSummary;
  selectedLocalReference?(): string | null;
  extend?: Partial<Pick<SalesViewContext, "headerInvoiceControls" | "isUpdatingInvoice" | "customerSuggestions" | "doctorSuggestions" | "canQuickCreateCustomer" | "canQuickCreateDoctor" | "isCreatingDoctor">>;
}

export function focusQuickSearchField(root: HTMLElement): void {
  const field = root.querySelector<HTMLInputElement>('[data-quick-product-search-input="true"]');
  if (!field) return;
  field.focus();
  try {
    field.select();
  } catch {
    // Some inputs cannot report a selection; the focus is what matters.
  }
}

export function billingScreenParts(shell: BillingScreenShell, billing: BillingContext, options: BillingScreenOptions) {
  const { state, vars } = shell;
  const picker: PickerContext = {
    state,
    vars,
    billing,
    hooks: {
      render: () => shell.render(),
      setPendingFocus: (target) => shell.setPendingFocus(target),
      scheduleAutosave: () => shell.scheduleAutosave(),
      showToast: (text, tone) => shell.showToast(text, tone),
      activeElement: () => shell.doc.activeElement,
      focusQuickProductSearch: () => focusQuickSearchField(shell.root),
    },
  };
  const checkout: CheckoutViewContext = {
    state,
    vars,
    links: () => ({
      desktop: shell.isDesktop(),
      baseUrl: options.tenantBaseUrl(),
      pageUrl: options.pageUrl ? options.pageUrl() : shell.doc.defaultView?.location.href ?? "http://localhost/",
    }),
    now: () => shell.now(),
    postedInvoiceSummary: options.postedInvoiceSummary,
    selectedLocalReference: options.selectedLocalReference,
  };
  const view: SalesViewContext = {
    state,
    vars,
    billing,
    payment: {
      state,
      hooks: {
        render: () => shell.render(),
        newId: () => billing.newId(),
        setPendingFocus: (target) => shell.setPendingFocus(target),
        editedInvoiceRedeemedPoints: options.editedInvoiceRedeemedPoints,
      },
    },
    checkout,
    isEditingPostedInvoice: options.isEditingPostedInvoice,
    isReviewingPostedInvoice: options.isReviewingPostedInvoice,
    isActiveBillComplete: options.isActiveBillComplete,
    ...options.extend,
  };
  return {
    picker,
    view,
    handlers: {
      ...pickerHandlers(picker),
      setPlaceOfSupplyFromCustomer: (customer: unknown) =>
        setPlaceOfSupplyFromCustomer(state, vars, (customer ?? null) as { state: string; gstNo?: string } | null),
    },
    views: billingViews(view),
  };
}

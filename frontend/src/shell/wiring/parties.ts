// Plugs the customers-and-doctors subsystem into the shell: its context over
// the tenant client and the local store, the one routine for choosing,
// creating and looking up the bill's parties, the add-customer form and the
// customer's history panel, and the pieces of the billing screen it fills.
import { clampRedeemPoints, type CheckoutContext } from "../../checkout";
import { showPostedInvoice, type InvoiceContext } from "../../invoices";
import {
  canQuickCreateCustomer,
  canQuickCreateDoctor,
  closeCustomerModal,
  closeCustomerTransactionDetail,
  closeCustomerTransactions,
  closeTransactionInvoiceTab,
  createDoctorFromSearch,
  createPartiesState,
  customerSuggestions,
  doctorSuggestions,
  editCustomerSearch,
  editDoctorSearch,
  loadMoreCustomerTransactions,
  openCustomerTransactionBill,
  openCustomerTransactionDetail,
  openCustomerTransactions,
  openCustomerTransactionTab,
  openNewCustomerModal,
  renderCustomerModal,
  renderCustomerTransactions,
  saveNewCustomer,
  selectCustomer,
  selectDefaultCustomer,
  selectDefaultDoctor,
  selectDoctor,
  selectedCustomerTransaction,
  setNewCustomerField,
  type PartiesContext,
  type PartiesStore,
  type PartiesTenantApi,
  type PartiesViewContext,
} from "../../parties";
import { setPlaceOfSupplyFromCustomer } from "../../billing/views/placeOfSupply";
import { isPharmacyMode } from "../../state/batches";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import { closePostedInvoice, ensureNotEditingInvoice } from "../workspace";
import { currentSession } from "./invoices";

export function createPartiesContext(
  shell: ShellContext,
  checkout: Pick<CheckoutContext, "state" | "hooks">,
  store: PartiesStore,
  client: PartiesTenantApi,
  invoices: InvoiceContext,
): PartiesContext {
  const { state, vars } = shell;
  return {
    state,
    vars,
    store,
    client,
    session: () => currentSession(shell),
    ...createPartiesState(),
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      setPendingFocus: (key) => shell.setPendingFocus(key),
      scheduleAutosave: () => shell.scheduleAutosave(),
      clampRedeemPoints: (points) => clampRedeemPoints(checkout, points),
      setPlaceOfSupplyFromCustomer: (customer) => setPlaceOfSupplyFromCustomer(state, vars, customer),
      ensureNotEditingInvoice: (text) => ensureNotEditingInvoice(shell, text),
      showPostedInvoice: (invoice, workspace, context) => showPostedInvoice(invoices, invoice, workspace, context),
      closePostedInvoice: () => closePostedInvoice(shell),
      now: () => shell.now(),
    },
  };
}

export function partiesViewContext(shell: ShellContext, ctx: PartiesContext): PartiesViewContext {
  return {
    state: shell.state,
    vars: shell.vars,
    busy: ctx.busy,
    isPharmacy: () => isPharmacyMode(shell.state.tenantIndustry, shell.state.catalog),
  };
}

/** What the billing screen's party sections read from this subsystem. */
export function partiesBillingScreenParts(ctx: PartiesContext) {
  return {
    customerSuggestions: () => customerSuggestions(ctx),
    doctorSuggestions: () => doctorSuggestions(ctx),
    canQuickCreateCustomer: () => canQuickCreateCustomer(ctx),
    canQuickCreateDoctor: () => canQuickCreateDoctor(ctx),
    isCreatingDoctor: () => ctx.busy.doctor,
  };
}

export function registerParties(shell: ShellContext, ctx: PartiesContext): void {
  const view = partiesViewContext(shell, ctx);
  registerHandlers(shell.registries, {
    selectCustomer: (id) => selectCustomer(ctx, id),
    selectDoctor: (id) => selectDoctor(ctx, id),
    selectDefaultCustomer: () => selectDefaultCustomer(ctx),
    selectDefaultDoctor: () => selectDefaultDoctor(ctx),
    editCustomerSearch: () => editCustomerSearch(ctx),
    editDoctorSearch: () => editDoctorSearch(ctx),
    openNewCustomerModal: () => openNewCustomerModal(ctx),
    closeCustomerModal: () => closeCustomerModal(ctx),
    saveNewCustomer: () => saveNewCustomer(ctx),
    createDoctorFromSearch: () => createDoctorFromSearch(ctx),
    setNewCustomerField: (field, value) => setNewCustomerField(ctx, field, value),
    openCustomerTransactions: () => openCustomerTransactions(ctx),
    closeCustomerTransactions: () => closeCustomerTransactions(ctx),
    openCustomerTransactionDetail: (id) => openCustomerTransactionDetail(ctx, id),
    closeCustomerTransactionDetail: () => closeCustomerTransactionDetail(ctx),
    openCustomerTransactionBill: () => openCustomerTransactionBill(ctx),
    openCustomerTransactionTab: () => openCustomerTransactionTab(ctx),
    closeTransactionInvoiceTab: () => closeTransactionInvoiceTab(ctx),
    loadMoreCustomerTransactions: () => loadMoreCustomerTransactions(ctx),
  });
  registerViews(shell.registries, {
    customerForm: () => renderCustomerModal(view),
    customerHistory: () => renderCustomerTransactions(view, selectedCustomerTransaction(ctx)),
  });
}

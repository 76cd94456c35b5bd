// Composes the running point of sale: the three services, the state, the
// shell, the tenant session and synchronisation, each seeing the others only
// through the hooks they declare.
import { createPosApp } from "../../state/app";
import type { LoginForm } from "../../state/appVariables";
import { tenantToday } from "../../state/batches";
import { printSettingsKey } from "../../state/constants";
import { resetCustomerFormVars, switchOperationalScope, type ScopeContext } from "../../state/scope";
import { localStore as sharedLocalStore, type DesktopLocalStore } from "../../store";
import {
  applyMasterContext,
  applyMasterDataToState,
  AutoUploadPacer,
  DesktopSalesSyncRunner,
  refreshMasterDataInBackground,
  refreshPendingSyncCounts,
  reloadCatalog,
  syncNow,
  uploadPendingSales,
  type SyncApp,
} from "../../sync";
import {
  applyBootstrap,
  applyTenantContext,
  cancelOfflineLimitRetry,
  clearTenantSuspensionMemo,
  DesktopTenantClient,
  emptyMasterLists,
  rememberTenantSuspension,
  scheduleHeartbeat,
  startDesktopSession,
  stopHeartbeat,
  type TenantApp,
} from "../../tenant";
import { requestRegisterApproval, stopRegisterClaimPolling, type FlowTenantApi } from "../../tenant/flows";
import type { DesktopWindow, ShellContext } from "../context";
import { registerHandlers } from "../handlers";
import { createShell } from "../shell";
import { closePostedInvoice } from "../workspace";
import { recordAlert } from "../alerts";
import { isFinalizingCheckout, reconcileBillTabs, recoverInterruptedCheckouts, routeSyncResult } from "../../checkout";
import { rebindActiveCart, type BillingContext } from "../../billing";
import { ensureCashSessionForBilling } from "../../cash";
import { createBillingContext, registerBillingHandlers, restoreDraftTabs } from "./billing";
import { createCheckoutContext, registerCheckoutHandlers } from "./checkout";
import { autoPrintHook, createPrintingContext, registerPrinting } from "./printing";
import { createPartiesContext, partiesBillingScreenParts, registerParties } from "./parties";
import type { PartiesContext } from "../../parties";
import { registerBillingScreen } from "./screen";
import { createInvoiceContext, invoiceBillingScreenParts, registerInvoices } from "./invoices";
import { cashTenantHooks, createCashContext, registerCash } from "./cash";
import { createReturnsContext, registerReturns } from "./returns";
import { createCorrectionContext, registerInvoiceCorrections } from "./invoiceCorrections";

export interface ComposeOptions {
  isDesktop: () => boolean;
  loadWindow: () => Promise<DesktopWindow | null>;
  defaultTenantUrl: string;
  reloadPage: () => void;
}

export interface ComposedApp {
  shell: ShellContext;
  tenant: TenantApp;
  sync: SyncApp;
  localStore: DesktopLocalStore;
  salesSyncRunner: DesktopSalesSyncRunner;
  tenantClient: DesktopTenantClient;
  start(): Promise<void>;
}

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function composePosApp(root: HTMLElement, options: ComposeOptions): ComposedApp {
  const app = createPosApp({
    createLocalStore: () => sharedLocalStore,
    createSalesSyncRunner: () => new DesktopSalesSyncRunner(),
    // The register's identity and offline authorisation live in the program's database.
    createTenantClient: () =>
      new DesktopTenantClient({
        durable: options.isDesktop()
          ? {
              read: (key) => sharedLocalStore.readMeta(key),
              write: (key, value) => sharedLocalStore.writeMeta(key, value),
              remove: (key) => sharedLocalStore.deleteMeta(key),
            }
          : null,
      }),
    readPrintSettingsText: () => readStorage(printSettingsKey),
    readLoginForm: (client): LoginForm => {
      const last = client.lastLogin();
      return last ? { baseUrl: last.baseUrl, email: last.email, password: "" } : { baseUrl: options.defaultTenantUrl, email: "", password: "" };
    },
  });
  const { posState: state, vars, localStore, tenantClient, salesSyncRunner } = app;

  // Set below; the hooks reach them only once the app runs.
  let shell: ShellContext;
  let resetInvoices = (): void => undefined;
  let parties: PartiesContext | null = null;
  const uploadPacer = new AutoUploadPacer();
  const tenant: TenantApp = { state, vars, client: tenantClient, store: localStore, hooks: { switchOperationalScope: () => false } };
  const scopeCtx: ScopeContext = {
    posState: state,
    vars,
    hooks: {
      cancelAutosave: () => shell.cancelAutosave(),
      closePostedInvoice: () => closePostedInvoice(shell),
      applyEmptyBill: () => void shell.registries.handlers.applyBillSnapshot?.(null),
      closePrintPreview: () => void shell.registries.handlers.closePrintPreview?.(false),
      setOperationalScope: (scope) => localStore.setOperationalScope(scope),
      resetCustomerForm: () => {
        resetCustomerFormVars(vars);
        if (parties) parties.pending = { customer: null, doctor: null };
      },
    },
  };
  const sync: SyncApp = {
    state,
    vars: vars as unknown as SyncApp["vars"],
    store: localStore as unknown as SyncApp["store"],
    tenant: tenantClient as unknown as SyncApp["tenant"],
    currentSession: () => (vars.currentSession as { baseUrl: string; token: string } | null) ?? null,
    selectedStore: () => {
      const store = vars.bootstrapPayload?.selected_store;
      return store ? { id: Number(store.id), name: store.name ?? null } : null;
    },
    operationalScope: () => vars.operationalScope,
    today: () => tenantToday(vars.tenantTimeZone),
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      runHeartbeat: async () => scheduleHeartbeat(tenant, 0),
    },
  };

  const dropScope = (): void => {
    switchOperationalScope(scopeCtx, null);
    localStore.setMasterScope(null);
    emptyMasterLists(tenant);
    vars.masterCheckpoint = null;
    vars.masterContextHash = null;
  };

  shell = createShell({
    root,
    state,
    vars,
    client: tenantClient as unknown as FlowTenantApi,
    isDesktop: options.isDesktop,
    loadWindow: options.loadWindow,
    sessionHooks: {
      applyBootstrap: (payload, verified) => applyBootstrap(tenant, payload, verified),
      applyTenantContext: (payload) => applyTenantContext(tenant, payload),
      clearTenantSuspensionMemo: () => clearTenantSuspensionMemo(tenant),
      rememberTenantSuspension: (message) => rememberTenantSuspension(tenant, message),
      scheduleHeartbeat: (delay) => scheduleHeartbeat(tenant, delay),
      stopHeartbeat: () => stopHeartbeat(tenant),
      cancelOfflineLimitRetry: () => cancelOfflineLimitRetry(tenant),
      dropScope,
      resetInvoiceWorkspace: () => resetInvoices(),
      closePostedInvoice: () => closePostedInvoice(shell),
      saveActiveDraft: () => shell.registries.handlers.saveActiveDraft?.(false),
      reloadPage: options.reloadPage,
    },
  });

  Object.assign(tenant.hooks, {
    render: () => shell.render(),
    showToast: (text: string, tone: "info" | "warning") => shell.showToast(text, tone),
    focus: (key: string) => shell.setPendingFocus(key),
    switchOperationalScope: (scope: string | null) => switchOperationalScope(scopeCtx, scope),
    applyMasterDataToState: (lists) => applyMasterDataToState(sync, lists as Parameters<typeof applyMasterDataToState>[1]),
    applyMasterContext: (context) => applyMasterContext(sync, context),
    reloadCatalog: (fromCache) => reloadCatalog(sync, fromCache),
    refreshMasterDataInBackground: (text: string) => void refreshMasterDataInBackground(sync, text),
    refreshPendingSyncCounts: () => refreshPendingSyncCounts(sync),
    syncNow: () => syncNow(sync, salesSyncRunner),
    uploadPendingSales: () => uploadPendingSales(sync, salesSyncRunner, uploadPacer),
    requestRegisterApproval: () => requestRegisterApproval(shell.flows),
    stopRegisterClaimPolling: () => stopRegisterClaimPolling(shell.flows),
  } satisfies Partial<TenantApp["hooks"]>);

  registerHandlers(shell.registries, { syncNow: () => syncNow(sync, salesSyncRunner) });

  const cash = createCashContext({ shell, client: tenantClient, sync, runner: salesSyncRunner });
  registerCash(shell, cash);
  Object.assign(tenant.hooks, cashTenantHooks(cash));
  let billing: BillingContext | null = null;
  const billingCtx = (): BillingContext => {
    if (!billing) throw new Error("The billing workspace is not ready.");
    return billing;
  };
  const checkout = createCheckoutContext({
    shell,
    tenant,
    sync,
    runner: salesSyncRunner,
    store: localStore,
    billing: billingCtx,
    ensureCashSessionForBilling: () => ensureCashSessionForBilling(cash),
  });
  // One autosave for the application, held while a bill is being finalised.
  billing = createBillingContext(shell, localStore, { autosaveSuspended: () => isFinalizingCheckout(checkout) });
  registerBillingHandlers(shell, billing);
  registerCheckoutHandlers(shell, checkout);
  const invoices = createInvoiceContext(shell, localStore, tenantClient);
  parties = createPartiesContext(shell, checkout, localStore, tenantClient, invoices);
  registerBillingScreen(shell, billing, { ...invoiceBillingScreenParts(shell), ...partiesBillingScreenParts(parties) });
  registerParties(shell, parties);

  const printing = createPrintingContext(shell, localStore);
  registerPrinting(shell, printing);

  const invoiceHooks = { tenant: tenant.hooks, sync: sync.hooks, session: { resetInvoiceWorkspace: () => undefined } };
  registerInvoices(shell, invoices, invoiceHooks);
  resetInvoices = invoiceHooks.session.resetInvoiceWorkspace;

  const returns = createReturnsContext(
    shell,
    billing,
    tenantClient,
    {
      saveSalesReturns: (scope, records) => localStore.saveSalesReturns(scope, records),
      loadSalesReturns: (scope, search, page, size) => localStore.loadSalesReturns(scope, search, page, size),
      clearSalesReturns: (scope) => localStore.clearSalesReturns(scope),
    },
  );
  registerReturns(shell, returns, tenant.hooks);

  Object.assign(sync.hooks, {
    recordAlert: (text: string, tone: "info" | "warning") => recordAlert(shell, text, tone),
    refreshCartLinesFromCatalog: () => rebindActiveCart(billingCtx()),
    saveActiveDraft: () => shell.registries.handlers.saveActiveDraft?.(false) as Promise<void> | void,
    scheduleAutoPrint: autoPrintHook(printing),
    isBillingWorkspace: () => vars.workspace === "sales",
    routeSyncResult: (result) => routeSyncResult(checkout, result, { onScreen: false }),
  } satisfies Partial<SyncApp["hooks"]>);

  const corrections = createCorrectionContext(shell, invoices, {
    store: localStore,
    client: tenantClient,
    runner: salesSyncRunner,
    sync,
    billing: billingCtx,
  });
  registerInvoiceCorrections(shell, corrections, { invoices: invoices.hooks, sync: sync.hooks, checkout: checkout.hooks });

  // Checkouts a crash cut short are finished once per scope, after the scope
  // is set and before its drafts come back, so the drafts see the result.
  const recovered = new Set<string>();
  tenant.hooks.restoreDraftTabs = async () => {
    const scope = localStore.activeOperationalScope;
    if (scope && !recovered.has(scope)) {
      recovered.add(scope);
      try {
        await recoverInterruptedCheckouts(localStore);
      } catch (error) {
        console.error("Desktop checkout recovery failed", error);
      }
    }
    await restoreDraftTabs(billingCtx());
    try {
      // A bill the server took before a crash shows as posted, with its number.
      await reconcileBillTabs(checkout);
    } catch (error) {
      console.error("Desktop bill tabs could not be matched with the queue", error);
    }
  };

  return {
    shell,
    tenant,
    sync,
    localStore,
    salesSyncRunner,
    tenantClient,
    start: () => startDesktopSession(tenant),
  };
}

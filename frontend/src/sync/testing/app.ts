// A synchronisation app around a real local store, for tests.
import { createInitialPosState } from "../../state/posState";
import type { SyncApp, SyncSession, SyncStore, SyncTenantApi, SelectedStoreRef } from "../ports";
import { buildStoreScope } from "../../state/storeScope";

export interface TestApp extends SyncApp {
  session: SyncSession | null;
  store_: SelectedStoreRef | null;
  toasts: Array<{ message: string; tone: string }>;
  alerts: string[];
  setScope(session: SyncSession | null, store: SelectedStoreRef | null): void;
}

export function createTestApp(options: {
  store: SyncStore & { setOperationalScope?(s: string | null): void; setMasterScope?(s: string | null): void };
  tenant: SyncTenantApi;
  session: SyncSession;
  selected?: SelectedStoreRef;
  today?: string;
}): TestApp {
  const state = createInitialPosState();
  state.customers = [];
  state.doctors = [];
  state.catalog = [];
  const toasts: TestApp["toasts"] = [];
  const alerts: string[] = [];
  const app: TestApp = {
    state,
    vars: {
      masterCheckpoint: null,
      masterContextHash: null,
      masterRefreshInFlight: null,
      masterDataRefreshedAt: 0,
      localSaleQueue: [],
      userPermissions: { customersCreate: true, doctorsCreate: true, salesDelete: false, salesVoid: false },
    },
    store: options.store,
    tenant: options.tenant,
    session: null,
    store_: null,
    toasts,
    alerts,
    currentSession: () => app.session,
    selectedStore: () => app.store_,
    operationalScope: () => (app.session && app.store_ ? buildStoreScope(app.session.baseUrl, app.store_.id) : null),
    today: () => options.today ?? "2025-06-15",
    hooks: {
      showToast: (message, tone) => toasts.push({ message, tone }),
      recordAlert: (message) => alerts.push(message),
    },
    setScope(session, selected) {
      app.session = session;
      app.store_ = selected;
      const scope = app.operationalScope();
      options.store.setOperationalScope?.(scope);
      options.store.setMasterScope?.(scope);
    },
  };
  app.setScope(options.session, options.selected ?? { id: 1, name: "Indiranagar" });
  return app;
}

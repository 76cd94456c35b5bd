// The checkout's synchronisation hooks made from the sync module itself.
import { reloadCatalog } from "../sync/masterState";
import { refreshMasterDataInBackground } from "../sync/masterSync";
import type { SyncApp } from "../sync/ports";
import type { DesktopSalesSyncRunner } from "../sync/salesSyncRunner";
import { alertSyncProblems, markCheckoutPosted, refreshPendingSyncCounts } from "../sync/syncNow";
import type { CheckoutHooks } from "./context";

export type CheckoutSyncHooks = Pick<
  CheckoutHooks,
  | "currentSession"
  | "runSalesSync"
  | "refreshPendingSyncCounts"
  | "alertSyncProblems"
  | "markCheckoutPosted"
  | "refreshMasterDataInBackground"
  | "reloadCatalog"
  | "reloadInvoiceWorkspace"
>;

export function checkoutSyncHooks(app: SyncApp, runner: Pick<DesktopSalesSyncRunner, "run">): CheckoutSyncHooks {
  return {
    currentSession: () => app.currentSession(),
    runSalesSync: () => {
      const store = app.selectedStore();
      return runner.run(app.state, {
        db: app.store,
        tenantSession: app.tenant,
        session: app.currentSession(),
        operationalScope: app.operationalScope(),
        selectedStoreId: store?.id ?? null,
        selectedStoreName: store?.name ?? null,
      });
    },
    refreshPendingSyncCounts: () => refreshPendingSyncCounts(app),
    alertSyncProblems: (result) => alertSyncProblems(app, result),
    markCheckoutPosted: (item) => markCheckoutPosted(app, item),
    refreshMasterDataInBackground: (text) => {
      void refreshMasterDataInBackground(app, text);
    },
    reloadCatalog: () => reloadCatalog(app),
    reloadInvoiceWorkspace: () => void app.hooks.reloadInvoiceWorkspace?.(),
  };
}

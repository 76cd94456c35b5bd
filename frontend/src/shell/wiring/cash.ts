// Plugs cash sessions into the shell: the gate that checkout calls, the
// start-up hooks of the tenant session, the workspace and close dialog views,
// and the handlers of the cash actions. The close reaches the sales upload
// only through the hook made here.
import {
  createCashLocal,
  createCashTenantApi,
  denominationTotal,
  ensureCashSessionForBilling,
  hasUsableCashSession,
  heldList,
  loadSessionInvoicePage,
  loadSessionPaymentPage,
  refreshCashSessions,
  renderCashCloseModal,
  renderCashSessionsWorkspace,
  restoreCachedCashSession,
  selectCashSession,
  selectedCashSession,
  setCashSessionTab,
  startCashSessionClose,
  submitCashMovement,
  submitCashSessionClose,
  submitOpenCashSession,
  type CashContext,
  type CashSession,
  type CashTenantClient,
} from "../../cash";
import { checkoutSyncHooks } from "../../checkout";
import type { DesktopSalesSyncRunner, SyncApp } from "../../sync";
import { refreshPendingSyncCounts, syncNow } from "../../sync";
import { newIdempotencyKey } from "../../tenant/pathIds";
import type { TenantHooks } from "../../tenant";
import { defaultStorage } from "../../tenant/records";
import type { DesktopTenantSession } from "../../tenant/session";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import { forgetPageFields } from "../pageFields";
import { switchWorkspace } from "../workspace";

export interface CashWiring {
  shell: ShellContext;
  client: CashTenantClient;
  sync: SyncApp;
  runner: DesktopSalesSyncRunner;
}

function sessionOf(shell: ShellContext): DesktopTenantSession | null {
  const s = shell.vars.currentSession as { baseUrl?: unknown; token?: unknown } | null;
  return s && typeof s.baseUrl === "string" && typeof s.token === "string" ? { baseUrl: s.baseUrl, token: s.token } : null;
}

/** Uploads the store's queue (after an upload in flight) and answers how many bills are still pending. */
export async function uploadPendingSales(w: Pick<CashWiring, "sync" | "runner">): Promise<number> {
  const { sync, runner } = w;
  const state = sync.state;
  await refreshPendingSyncCounts(sync);
  if (state.pendingSyncCount === 0) return 0;
  if (state.connection === "syncing") {
    // Someone else's upload is running: the runner waits for it and then runs once more.
    try {
      await checkoutSyncHooks(sync, runner).runSalesSync();
    } catch (error) {
      console.error("Desktop upload before the cash close failed", error);
    }
    await refreshPendingSyncCounts(sync);
  } else {
    await syncNow(sync, runner);
  }
  return state.pendingSyncCount;
}

export function createCashContext(w: CashWiring): CashContext {
  const { shell } = w;
  return {
    state: shell.state,
    vars: shell.vars,
    api: createCashTenantApi(w.client),
    storage: defaultStorage(),
    session: () => sessionOf(shell),
    newKey: newIdempotencyKey,
    local: createCashLocal(),
    hooks: {
      render: () => shell.render(),
      showToast: (text, tone) => shell.showToast(text, tone),
      setPendingFocus: (key) => shell.setPendingFocus(key),
      switchWorkspace: (view) => switchWorkspace(shell, view),
      closePaymentEntry: () => {
        if (shell.vars.paymentEntryOpen) void shell.registries.handlers.closePaymentEntry?.();
      },
      readField: (id) => {
        const el = shell.doc.getElementById(id) as HTMLInputElement | HTMLTextAreaElement | null;
        return el && shell.root.contains(el) ? el.value : null;
      },
      clearFields: (ids) => forgetPageFields(shell, ids),
      uploadPendingSales: () => uploadPendingSales(w),
      now: () => shell.now(),
    },
  };
}

/** The hooks that applying a bootstrap calls. */
export function cashTenantHooks(ctx: CashContext): Pick<TenantHooks, "restoreCachedCashSession" | "refreshCashSessions" | "hasUsableCashSession"> {
  return {
    restoreCachedCashSession: () => restoreCachedCashSession(ctx),
    refreshCashSessions: () => refreshCashSessions(ctx),
    hasUsableCashSession: () => hasUsableCashSession(ctx.vars, ctx.hooks.now()),
  };
}

export function registerCash(shell: ShellContext, ctx: CashContext): void {
  registerHandlers(shell.registries, {
    ensureCashSessionForBilling: () => ensureCashSessionForBilling(ctx),
    hasUsableCashSession: () => hasUsableCashSession(ctx.vars, ctx.hooks.now()),
    currentCashSession: () => heldList(ctx.vars)?.current ?? null,
    selectedCashSession: () => selectedCashSession(ctx.vars),
    selectCashSession: (id) => selectCashSession(ctx, id),
    startCashSessionClose: (session) => startCashSessionClose(ctx, session as CashSession | null),
    setCashSessionTab: (tab) => setCashSessionTab(ctx, tab),
    loadSessionInvoicePage: (reset) => loadSessionInvoicePage(ctx, reset),
    loadSessionPaymentPage: (reset) => loadSessionPaymentPage(ctx, reset),
    refreshCashSessions: () => refreshCashSessions(ctx),
    submitOpenCashSession: () => submitOpenCashSession(ctx),
    submitCashMovement: (kind) => submitCashMovement(ctx, kind),
    submitCashSessionClose: () => submitCashSessionClose(ctx),
    denominationTotal: () => denominationTotal(ctx.vars, ctx.vars.cashCloseDenominations),
    expectedCash: () => selectedCashSession(ctx.vars)?.metrics?.expected_cash ?? 0,
  });
  registerViews(shell.registries, {
    cashSessions: () => renderCashSessionsWorkspace(ctx),
    cashClose: () => renderCashCloseModal(ctx),
  });
}

// The heartbeat: keeps the register's context current and drives the connection state.
import { isOfflineConnection } from "../state/display";
import type { DesktopBootstrapPayload } from "../state/types";
import { currentSession, networkAvailable, nowMs, render, toast, uploadPendingInBackground, type TenantApp } from "./app";
import { applyBootstrap } from "./bootstrap";
import { mergeDesktopStatus, verifyInvoiceSequence } from "./context";
import { isDesktopTenantSessionError, isSessionRejectedError, isTenantSuspendedError } from "./errors";
import { clearTenantSuspensionMemo, isOfflineLimitReached, MSG_OFFLINE_LIMIT, updateOfflineDeadline } from "./offline";
import { dropRejectedSession } from "./endSession";

export const HEARTBEAT_INTERVAL_MS = 30_000;
export const HEARTBEAT_OFFLINE_INTERVAL_MS = 5_000;
export const HEARTBEAT_RETRY_MS = 3_000;
export const FULL_BOOTSTRAP_INTERVAL_MS = 300_000;
export const MASTER_REFRESH_INTERVAL_MS = 60_000;

export const MSG_DEVICE_OFFLINE = "The device is offline. Completed invoices will remain queued locally.";
export const MSG_SERVER_ERROR = "The server returned an error. Completed invoices will remain queued locally.";
export const MSG_SERVER_UNREACHABLE = "The server cannot be reached. Completed invoices will remain queued locally.";
export const MSG_REGISTER_INACTIVE = "This desktop register is no longer active. Contact a tenant administrator.";
export const MSG_AUTO_MASTER_REFRESH_FAILED =
  "Automatic master data refresh failed. Cached desktop data remains available.";

function restoredNotice(previous: string, rest: string): string {
  return previous === "suspended" ? `Tenant access restored. ${rest}` : `Server connection restored. ${rest}`;
}

export function stopHeartbeat(app: TenantApp): void {
  if (app.vars.heartbeatTimer !== null) clearTimeout(app.vars.heartbeatTimer);
  app.vars.heartbeatTimer = null;
}

/** (Re)arms the single beat timer: the delay, else 5 s while disconnected, else 30 s. */
export function scheduleHeartbeat(app: TenantApp, delayMs?: number): void {
  stopHeartbeat(app);
  const delay =
    delayMs ?? (isOfflineConnection(app.state.connection) ? HEARTBEAT_OFFLINE_INTERVAL_MS : HEARTBEAT_INTERVAL_MS);
  app.vars.heartbeatTimer = setTimeout(() => {
    app.vars.heartbeatTimer = null;
    void runHeartbeat(app);
  }, delay);
}

export async function runHeartbeat(app: TenantApp): Promise<void> {
  if (app.vars.heartbeatRunning) return;
  app.vars.heartbeatRunning = true;
  try {
    await performHeartbeat(app);
  } catch (error) {
    console.error("Desktop session heartbeat failed", error);
  } finally {
    app.vars.heartbeatRunning = false;
  }
}

/** Sets "offline" with a notice unless suspended; does nothing when already disconnected with that notice. */
function goOffline(app: TenantApp, message: string, withToast: boolean): void {
  const { state } = app;
  if (state.connection === "suspended") return;
  if (isOfflineConnection(state.connection) && state.notice === message) return;
  state.connection = "offline";
  state.notice = message;
  if (withToast) toast(app, message, "warning");
  render(app);
}

export async function performHeartbeat(app: TenantApp): Promise<void> {
  const { state, vars, hooks } = app;
  const session = currentSession(app);
  if (!session || vars.screenPhase !== "ready") return;
  void app.client.noteTime(nowMs(app));

  if (!networkAvailable(app)) {
    vars.heartbeatFailures = 0;
    goOffline(app, isOfflineLimitReached(app) ? MSG_OFFLINE_LIMIT : MSG_DEVICE_OFFLINE, false);
    scheduleHeartbeat(app);
    return;
  }

  const previous = state.connection;
  const previousStoreId = vars.bootstrapPayload?.selected_store?.id ?? null;
  const full =
    (previous !== "online" && previous !== "syncing") || nowMs(app) - vars.lastFullBootstrapAt >= FULL_BOOTSTRAP_INTERVAL_MS;

  let payload: DesktopBootstrapPayload;
  let fetchedFull = full;
  try {
    if (full) {
      payload = await app.client.bootstrap(session);
      vars.lastFullBootstrapAt = nowMs(app);
    } else {
      const status = await app.client.status(session);
      const merged = mergeDesktopStatus(app, status);
      if (merged) payload = merged;
      else {
        payload = await app.client.bootstrap(session);
        vars.lastFullBootstrapAt = nowMs(app);
        fetchedFull = true;
      }
    }
  } catch (error) {
    await heartbeatFailed(app, error, previous);
    return;
  }
  // A sign-out or another session while the request was out makes its answer moot.
  if (currentSession(app) !== session) return;

  vars.heartbeatFailures = 0;
  clearTenantSuspensionMemo(app);

  try {
    const storeId = payload.selected_store?.id ?? null;
    if (fetchedFull && Number(storeId ?? NaN) !== Number(previousStoreId ?? NaN)) {
      // The server now has this session in another store: take that store's context whole.
      await applyBootstrap(app, payload, true);
      render(app);
      return;
    }

    const register = payload.desktop_register;
    if (!register || register.status !== "active") {
      stopHeartbeat(app);
      vars.bootstrapPayload = payload;
      vars.registerClaim = null;
      vars.screenPhase = "register";
      vars.authError = MSG_REGISTER_INACTIVE;
      render(app);
      return;
    }

    await app.client.rememberApprovedBootstrap(session, payload);
    await app.client.noteTime(nowMs(app), payload.server_verified_at);
    updateOfflineDeadline(app, payload);
    vars.bootstrapPayload = payload;
    vars.invoiceSequenceReady = await verifyInvoiceSequence(app, payload, true);
    state.connection = "online";
    if (nowMs(app) - vars.masterDataRefreshedAt >= MASTER_REFRESH_INTERVAL_MS) {
      hooks.refreshMasterDataInBackground?.(MSG_AUTO_MASTER_REFRESH_FAILED);
    }

    if (previous !== "online" && previous !== "syncing") {
      state.notice = restoredNotice(previous, "Syncing locally saved invoices...");
      toast(app, state.notice, "info");
      render(app);
      if (vars.salesReturnListOpened) await hooks.reloadSalesReturnList?.();
      if (state.pendingSyncCount > 0) await hooks.syncNow?.();
      else {
        state.notice = restoredNotice(previous, "Everything is already synced.");
        render(app);
      }
    } else {
      uploadPendingInBackground(app);
    }
  } catch (error) {
    console.error("Desktop session was verified, but local heartbeat updates failed.", error);
  }
  scheduleHeartbeat(app);
}

async function heartbeatFailed(app: TenantApp, error: unknown, previous: string): Promise<void> {
  const { state, vars } = app;
  // A suspension may come as 403; it suspends rather than signs out.
  if (isTenantSuspendedError(error)) {
    vars.heartbeatFailures = 0;
    state.connection = "suspended";
    state.notice = (error as Error).message;
    if (previous !== "suspended") toast(app, state.notice, "warning");
    render(app);
    scheduleHeartbeat(app);
    return;
  }
  if (isSessionRejectedError(error)) {
    await dropRejectedSession(app, (error as Error).message);
    render(app);
    return;
  }
  console.warn("Desktop session heartbeat could not reach the server; offline access remains available.", error);
  vars.heartbeatFailures += 1;
  if ((previous === "online" || previous === "syncing") && vars.heartbeatFailures === 1) {
    scheduleHeartbeat(app, HEARTBEAT_RETRY_MS);
    return;
  }
  const message = isOfflineLimitReached(app)
    ? MSG_OFFLINE_LIMIT
    : isDesktopTenantSessionError(error) && error.status >= 500
      ? MSG_SERVER_ERROR
      : MSG_SERVER_UNREACHABLE;
  goOffline(app, message, true);
  scheduleHeartbeat(app);
}

// Start-up against the tenant server, and the two ways of starting without it.
import { currentSession, focus, nowMs, render, toast, type TenantApp } from "./app";
import { buildStoreScope } from "../state/storeScope";
import { applyBootstrap, dropPreloadedMasterCache, preloadMasterCache } from "./bootstrap";
import { dropEarlyCacheRead } from "./earlyCacheRead";
import {
  DesktopTenantSessionError,
  isDesktopTenantSessionError,
  isServerUnreachableError,
  isSessionRejectedError,
  isTenantSuspendedError,
} from "./errors";
import { cancelOfflineLimitRetry, dropRejectedSession } from "./endSession";
import type { DesktopTenantSession } from "./session";
import { scheduleHeartbeat } from "./heartbeat";
import { LocalStoreTimeoutError, localStoreAtStart } from "./timeout";
import { stopForStalledLocalStore } from "./stalledStore";
import { allowanceNow, clearTenantSuspensionMemo, MSG_OFFLINE_LIMIT, offlineDeadline, readTenantSuspensionMemo } from "./offline";

export const OFFLINE_RETRY_INTERVAL_MS = 5_000;

export const MSG_STORE_READY = "Local SQLite bootstrap is ready. Sign in to load tenant and store context.";
export const MSG_STORE_FAILED = "SQLite bootstrap could not start, so the shell is using mock-only mode for now.";
export const MSG_NO_OFFLINE_AUTHORIZATION = "The server is unavailable and this register has no valid offline authorization.";
export const MSG_START_FAILED = "This register could not start with the server's answer.";
export const START_RETRY_INTERVAL_MS = 5_000;

/** The start-up statement: the local store first, then one restore whatever the store did. */
export async function startDesktopSession(app: TenantApp): Promise<void> {
  try {
    await startOnce(app);
  } finally {
    // An early cache read that no step took (no session, a stalled store) is not kept.
    dropEarlyCacheRead();
  }
}

async function startOnce(app: TenantApp): Promise<void> {
  // The vault is read while the local store opens; neither needs the other.
  const restoring = currentSession(app) ? undefined : app.client.restore();
  // Its failure is met where it is awaited.
  restoring?.catch(() => undefined);
  try {
    await localStoreAtStart(app.store.initialize());
    app.state.notice = MSG_STORE_READY;
  } catch (error) {
    console.error("Local DB initialization failed", error);
    if (error instanceof LocalStoreTimeoutError) {
      stopForStalledLocalStore(app);
      return;
    }
    app.state.notice = MSG_STORE_FAILED;
  }
  try {
    await app.client.loadDurableRecords();
  } catch (error) {
    console.error("Desktop register records could not be loaded", error);
  }
  await app.client.noteTime(nowMs(app));
  await restoreDesktopSession(app, true, restoring);
  render(app);
}

function toLogin(app: TenantApp, message: string): void {
  app.vars.screenPhase = "login";
  app.vars.authError = message;
  focus(app, "tenant-email");
}

/**
 * `starting`: the program's first start-up, when nothing else reads or writes the master cache yet.
 * `restoring`: the vault's session, when its read was started already.
 */
export async function restoreDesktopSession(
  app: TenantApp,
  starting = false,
  restoring?: Promise<DesktopTenantSession | null>,
): Promise<void> {
  const { vars } = app;
  if (!currentSession(app)) {
    vars.currentSession = await (restoring ?? app.client.restore());
  }
  const session = currentSession(app);
  if (!session) {
    cancelOfflineLimitRetry(app);
    vars.screenPhase = "login";
    focus(app, "tenant-base-url");
    return;
  }
  vars.screenPhase = "loading";
  vars.authBusy = true;
  vars.authError = "";
  render(app);
  try {
    // The cache of the store this register last worked in is read while the
    // server is asked; it is used only if the server names the same store.
    const lastStore = starting ? app.client.restoreApprovedBootstrap(session)?.payload.selected_store : null;
    if (lastStore) preloadMasterCache(app, buildStoreScope(session.baseUrl, lastStore.id));
    let payload;
    try {
      payload = await app.client.bootstrap(session);
    } catch (error) {
      console.error("Desktop session restore failed", error);
      await startWithoutServer(app, error);
      return;
    }
    cancelOfflineLimitRetry(app);
    clearTenantSuspensionMemo(app);
    try {
      await applyBootstrap(app, payload, true);
    } catch (error) {
      console.error("Desktop session restore failed", error);
      // Never left on the loading screen: start as without the server.
      if (vars.screenPhase === "loading") await startWithoutServer(app, new DesktopTenantSessionError(MSG_START_FAILED, 500));
    }
  } finally {
    dropPreloadedMasterCache(app);
    vars.authBusy = false;
  }
}

// The sign-in screen after a start the server could not serve keeps the
// stored session and tries again quietly, so the register comes back by itself.
const startRetries = new WeakMap<object, ReturnType<typeof setTimeout>>();

export function cancelStartRetry(app: TenantApp): void {
  const timer = startRetries.get(app.vars);
  if (timer !== undefined) clearTimeout(timer);
  startRetries.delete(app.vars);
}

export function scheduleStartRetry(app: TenantApp): void {
  cancelStartRetry(app);
  const session = currentSession(app);
  if (!session) return;
  const stillWaiting = () => currentSession(app) === session && app.vars.screenPhase === "login";
  startRetries.set(
    app.vars,
    setTimeout(() => {
      startRetries.delete(app.vars);
      if (!stillWaiting()) return;
      if (app.vars.authBusy) {
        scheduleStartRetry(app);
        return;
      }
      void app.client.bootstrap(session).then(
        async (payload) => {
          if (!stillWaiting() || app.vars.authBusy) return;
          cancelOfflineLimitRetry(app);
          clearTenantSuspensionMemo(app);
          app.vars.authError = "";
          await applyBootstrap(app, payload, true);
          render(app);
        },
        (error: unknown) => {
          // A refused session stays on the sign-in screen with its message; anything else tries again.
          if (stillWaiting() && isServerUnreachableError(error)) scheduleStartRetry(app);
        },
      ).catch((error: unknown) => console.error("Desktop session restore failed", error));
    }, START_RETRY_INTERVAL_MS),
  );
}

async function startWithoutServer(app: TenantApp, error: unknown): Promise<void> {
  const message = error instanceof Error ? error.message : String(error);
  // A suspension may come as 403; it is tested before the rejected-session statuses.
  if (isTenantSuspendedError(error)) {
    if (!(await enterSuspendedMode(app, message))) toLogin(app, message);
    return;
  }
  if (isSessionRejectedError(error)) {
    await dropRejectedSession(app, message);
    return;
  }
  if (isServerUnreachableError(error)) {
    const memo = readTenantSuspensionMemo(app);
    if (memo) {
      if (!(await enterSuspendedMode(app, memo.message))) {
        toLogin(app, memo.message);
        scheduleStartRetry(app);
      }
      return;
    }
    if (await startOfflineAccess(app)) return;
  }
  cancelOfflineLimitRetry(app);
  toLogin(app, isDesktopTenantSessionError(error) ? error.message : MSG_NO_OFFLINE_AUTHORIZATION);
  if (isServerUnreachableError(error)) scheduleStartRetry(app);
}

export async function enterSuspendedMode(app: TenantApp, message: string): Promise<boolean> {
  const session = currentSession(app);
  const snapshot = session ? app.client.restoreApprovedBootstrap(session) : null;
  if (!snapshot || !snapshot.payload.desktop_register) return false;
  cancelOfflineLimitRetry(app);
  app.state.connection = "suspended";
  await applyBootstrap(app, snapshot.payload, false);
  if (app.vars.localStoreStalled) return true;
  app.state.connection = "suspended";
  app.state.notice = message;
  scheduleHeartbeat(app);
  return true;
}

export async function startOfflineAccess(app: TenantApp): Promise<boolean> {
  const session = currentSession(app);
  const snapshot = session ? app.client.restoreApprovedBootstrap(session) : null;
  const register = snapshot?.payload.desktop_register ?? null;
  if (!snapshot || !register || register.offline_billing_allowed !== true) return false;
  const deadline = offlineDeadline(register, snapshot.verifiedAt);
  if (deadline === null || allowanceNow(app) > deadline) {
    lockForOfflineLimit(app);
    return true;
  }
  cancelOfflineLimitRetry(app);
  app.state.connection = "offline";
  await applyBootstrap(app, snapshot.payload, false);
  if (app.vars.localStoreStalled) return true;
  // After the scope switch, which clears the deadline with the rest of the old scope.
  app.vars.offlineBillingExpiresAt = new Date(deadline).toISOString();
  app.state.notice = `Server unavailable. ${register.name} is using its approved offline access.`;
  toast(app, app.state.notice, "warning");
  return true;
}

export function lockForOfflineLimit(app: TenantApp): void {
  app.vars.offlineLimitReached = true;
  app.vars.screenPhase = "loading";
  app.state.connection = "offline";
  app.state.notice = MSG_OFFLINE_LIMIT;
  app.vars.authError = MSG_OFFLINE_LIMIT;
  scheduleOfflineLimitRetry(app);
}

export function scheduleOfflineLimitRetry(app: TenantApp): void {
  if (app.vars.offlineRetryTimer !== null) clearTimeout(app.vars.offlineRetryTimer);
  app.vars.offlineRetryTimer = setTimeout(() => {
    app.vars.offlineRetryTimer = null;
    if (!app.vars.offlineLimitReached || !currentSession(app)) return;
    void restoreDesktopSession(app)
      .catch((error: unknown) => console.error("Desktop session restore failed", error))
      .finally(() => render(app));
  }, OFFLINE_RETRY_INTERVAL_MS);
}

export { cancelOfflineLimitRetry };

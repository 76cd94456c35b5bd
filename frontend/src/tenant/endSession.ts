// Ending a session on this register: a rejected or revoked session, and sign-out.
import { currentSession, emptyMasterLists, focus, type TenantApp } from "./app";
import { stopHeartbeat } from "./heartbeat";

export const MSG_SESSION_REVOKED = "This desktop session was logged out by an administrator. Please sign in again.";

export function cancelOfflineLimitRetry(app: TenantApp): void {
  app.vars.offlineLimitReached = false;
  if (app.vars.offlineRetryTimer !== null) clearTimeout(app.vars.offlineRetryTimer);
  app.vars.offlineRetryTimer = null;
}

/** Everything of the session in memory is dropped first, so nothing runs on under it. */
function dropLocalSession(app: TenantApp): void {
  const { vars, hooks } = app;
  cancelOfflineLimitRetry(app);
  stopHeartbeat(app);
  hooks.stopRegisterClaimPolling?.();
  vars.currentSession = null;
  vars.bootstrapPayload = null;
  hooks.switchOperationalScope(null);
  app.store.setMasterScope(null);
  emptyMasterLists(app);
  vars.masterCheckpoint = null;
  vars.masterContextHash = null;
}

/** The server refused the session: the stored session and snapshot go, and the sign-in screen shows `message`. */
export async function dropRejectedSession(app: TenantApp, message: string): Promise<void> {
  dropLocalSession(app);
  app.vars.screenPhase = "login";
  app.vars.authError = message;
  focus(app, "tenant-email");
  await app.client.clear();
}

/**
 * Signs out: the server is told within the sign-in time-out, and the session
 * ends here whatever the server or the vault does. Returns the server's failure, if any.
 */
export async function signOutSession(app: TenantApp): Promise<unknown> {
  const session = currentSession(app);
  dropLocalSession(app);
  let failure: unknown = null;
  try {
    if (session) await app.client.logout(session);
    else await app.client.clear();
  } catch (error) {
    console.error("Desktop logout failed", error);
    failure = error;
  }
  return failure;
}

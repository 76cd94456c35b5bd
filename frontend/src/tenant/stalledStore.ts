// Start-up that stops because the local store does not answer: the register
// shows why and waits for the cashier to try again (a reload of the page, so
// no call still hanging from this start is waited on a second time).
import { render, type TenantApp } from "./app";
import { cancelOfflineLimitRetry } from "./endSession";
import { stopHeartbeat } from "./heartbeat";
import { MSG_LOCAL_STORE_START_TIMEOUT } from "./timeout";

export function stopForStalledLocalStore(app: TenantApp): void {
  const { vars, state } = app;
  cancelOfflineLimitRetry(app);
  stopHeartbeat(app);
  app.hooks.stopRegisterClaimPolling?.();
  vars.localStoreStalled = true;
  vars.screenPhase = "loading";
  vars.authBusy = false;
  vars.authError = MSG_LOCAL_STORE_START_TIMEOUT;
  state.notice = MSG_LOCAL_STORE_START_TIMEOUT;
  render(app);
}

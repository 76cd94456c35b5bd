// The billing gate: where the store's settings require a cash session, no bill
// is paid without a usable one.
import { tenantToday } from "../state/batches";
import { isOfflineConnection } from "../state/display";
import { isActiveScope } from "../state/scope";
import type { CashContext } from "./context";
import { hasUsableCashSession, heldList, isStaleOpenSession } from "./model";
import { refreshCashSessions } from "./refresh";
import { selectCashSession } from "./selection";

export const MSG_CLOSE_PREVIOUS_SESSION = "Count and close the previous cash session, then open today's session before billing.";
export const MSG_OPEN_TODAYS_SESSION = "Open today's cash session before billing.";

export async function ensureCashSessionForBilling(ctx: CashContext): Promise<boolean> {
  const { vars, state, hooks } = ctx;
  if (!vars.cashSessionsEnabled || hasUsableCashSession(vars, hooks.now())) return true;
  if (!isOfflineConnection(state.connection)) {
    const scope = vars.operationalScope;
    await refreshCashSessions(ctx);
    if (!isActiveScope(vars, scope)) return false;
    if (!vars.cashSessionsEnabled || hasUsableCashSession(vars, hooks.now())) return true;
  }
  const now = hooks.now();
  let notice: string;
  if (isStaleOpenSession(vars, now)) {
    selectCashSession(ctx, heldList(vars)?.current?.id);
    notice = MSG_CLOSE_PREVIOUS_SESSION;
  } else {
    vars.cashSessionFilterDate = tenantToday(vars.tenantTimeZone, now);
    notice = MSG_OPEN_TODAYS_SESSION;
  }
  state.notice = notice;
  hooks.closePaymentEntry();
  await hooks.switchWorkspace("cash-sessions");
  hooks.showToast(notice, "warning");
  hooks.render();
  return false;
}

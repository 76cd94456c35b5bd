// Opening a session, cash in and out, and the close by denomination count.
// Each runs once per click (busy flag first) and all need the server.
import { tenantToday } from "../state/batches";
import { isOfflineConnection } from "../state/display";
import { isActiveScope } from "../state/scope";
import { isDesktopTenantSessionError } from "../tenant/errors";
import type { CashContext } from "./context";
import {
  hasUsableCashSession,
  heldList,
  messageOf,
  movementPanelId,
  normalizeCashSession,
  putFirst,
  readAmount,
  selectedCashSession,
} from "./model";
import { noteCashWrite, refreshCashSessions } from "./refresh";
import { selectCashSession } from "./selection";
import type { CashSession, Denominations } from "./types";

export const openingFields = ["cash-session-opening", "cash-session-opening-note"] as const;
export const movementFields = ["cash-movement-amount", "cash-movement-note"] as const;
export const closingFields = ["cash-closing-card", "cash-closing-upi", "cash-session-closing-note"] as const;

export const MSG_OPENING_AMOUNT = "Enter the opening cash as an amount of at least 0.";
export const MSG_ONLINE_TOTALS = "Enter the card and UPI totals as amounts of at least 0.";

/** The refusal of a close while bills of this register are not on the server yet. */
export function pendingBillsMessage(count: number): string {
  return count === 1
    ? "1 bill of this register is still waiting to upload. Sync it before closing the cash session."
    : `${count} bills of this register are still waiting to upload. Sync them before closing the cash session.`;
}

/**
 * Sends a write under an Idempotency-Key. A write that got no answer keeps its
 * key, so pressing the button again with the same input cannot apply it twice;
 * any answer from the server ends the key.
 */
async function sendWrite<T>(ctx: CashContext, kind: string, body: unknown, send: (key: string) => Promise<T>): Promise<T> {
  const text = JSON.stringify(body);
  const kept = ctx.local.unanswered.get(kind);
  const key = kept && kept.body === text ? kept.key : ctx.newKey();
  ctx.local.unanswered.set(kind, { body: text, key });
  const forget = () => {
    if (ctx.local.unanswered.get(kind)?.key === key) ctx.local.unanswered.delete(kind);
  };
  try {
    const answer = await send(key);
    forget();
    return answer;
  } catch (error) {
    if (isDesktopTenantSessionError(error) && error.status < 500) forget();
    throw error;
  }
}

function connected(ctx: CashContext): boolean {
  return ctx.session() !== null && !isOfflineConnection(ctx.state.connection);
}

function finish(ctx: CashContext, scope: string | null): void {
  if (!isActiveScope(ctx.vars, scope)) return;
  ctx.vars.cashSessionBusy = false;
  ctx.hooks.render();
}

export async function submitOpenCashSession(ctx: CashContext): Promise<void> {
  const { vars, hooks } = ctx;
  if (vars.cashSessionBusy) return;
  const session = ctx.session();
  if (!session || !connected(ctx)) {
    hooks.showToast("Connect to the server to open a new cash session.", "warning");
    return;
  }
  const scope = vars.operationalScope;
  if (!scope) return;
  const opening = readAmount(hooks.readField("cash-session-opening"));
  if (opening === null) {
    hooks.showToast(MSG_OPENING_AMOUNT, "warning");
    return;
  }
  const note = hooks.readField("cash-session-opening-note") ?? "";
  const body = { opening_cash: opening, opening_note: note === "" ? null : note };
  vars.cashSessionBusy = true;
  hooks.render();
  try {
    const answer = await sendWrite(ctx, "open", body, (key) => ctx.api.openCashSession(session, body, key));
    if (!isActiveScope(vars, scope)) return;
    noteCashWrite(ctx);
    const opened = normalizeCashSession(answer);
    const list = heldList(vars);
    if (opened && list) vars.cashSessionState = putFirst({ ...list, current: opened }, opened);
    if (opened) selectCashSession(ctx, opened.id);
    hooks.clearFields(openingFields);
    await refreshCashSessions(ctx);
    if (!isActiveScope(vars, scope)) return;
    vars.cashSessionFilterDate = tenantToday(vars.tenantTimeZone, hooks.now());
    if (hasUsableCashSession(vars, hooks.now())) {
      vars.cashSessionBusy = false;
      await hooks.switchWorkspace("sales");
      hooks.showToast("Cash session opened. Continue your invoice.", "info");
    } else {
      hooks.showToast("The new cash session could not be confirmed for today. Refresh the session before billing.", "warning");
    }
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    hooks.showToast(messageOf(error, "Unable to open cash session."), "warning");
  } finally {
    finish(ctx, scope);
  }
}

export async function submitCashMovement(ctx: CashContext, type: "in" | "out"): Promise<void> {
  const { vars, hooks } = ctx;
  if (vars.cashSessionBusy) return;
  const session = ctx.session();
  if (!session || !connected(ctx)) {
    hooks.showToast("Connect to record cash movement.", "warning");
    return;
  }
  const scope = vars.operationalScope;
  if (!scope) return;
  const amount = readAmount(hooks.readField("cash-movement-amount"));
  const reason = (hooks.readField("cash-movement-note") ?? "").trim();
  if (amount === null || amount <= 0 || reason === "") {
    hooks.showToast("Enter an amount and reason.", "warning");
    return;
  }
  const target = selectedCashSession(vars);
  if (!target) return;
  const body = { session_id: target.id, type, amount, note: reason };
  vars.cashSessionBusy = true;
  hooks.render();
  try {
    await sendWrite(ctx, "movement", body, (key) => ctx.api.addCashMovement(session, body, key));
    if (!isActiveScope(vars, scope)) return;
    noteCashWrite(ctx);
    hooks.clearFields([...movementFields, movementPanelId(target.id)]);
    await refreshCashSessions(ctx);
    if (!isActiveScope(vars, scope)) return;
    hooks.showToast(type === "in" ? "Cash in recorded." : "Cash out recorded.", "info");
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    hooks.showToast(messageOf(error, "Unable to record movement."), "warning");
  } finally {
    finish(ctx, scope);
  }
}

/** Opens the close dialog at the count, every denomination at 0 and the expected online totals. */
export function startCashSessionClose(ctx: CashContext, session: CashSession | null | undefined): void {
  const { vars, hooks } = ctx;
  if (!session) return;
  if (vars.selectedCashSessionId !== session.id) selectCashSession(ctx, session.id);
  const counts: Denominations = {};
  for (const value of heldList(vars)?.denominations ?? []) counts[String(value)] = 0;
  vars.cashCloseDenominations = counts;
  vars.cashCloseOnlineTotals = { card: session.online_totals?.card ?? 0, upi: session.online_totals?.upi ?? 0 };
  vars.cashCloseNote = "";
  vars.cashCloseError = "";
  vars.cashCloseStep = 1;
  vars.cashCloseOpen = true;
  vars.savedDenominationsOpen = false;
  hooks.setPendingFocus("cash-first-denomination");
  hooks.render();
}

/** Card and UPI as typed (the held values when the fields are not on screen); null when unreadable. */
export function readOnlineTotals(ctx: CashContext): { card: number; upi: number } | null {
  const held = ctx.vars.cashCloseOnlineTotals;
  const card = readAmount(ctx.hooks.readField("cash-closing-card") ?? String(held.card));
  const upi = readAmount(ctx.hooks.readField("cash-closing-upi") ?? String(held.upi));
  return card === null || upi === null ? null : { card, upi };
}

function countsToSend(ctx: CashContext): Denominations {
  const out: Denominations = {};
  for (const value of heldList(ctx.vars)?.denominations ?? []) {
    const count = Math.floor(Number(ctx.vars.cashCloseDenominations[String(value)]));
    out[String(value)] = Number.isFinite(count) && count > 0 ? count : 0;
  }
  return out;
}

function refuseClose(ctx: CashContext, message: string): void {
  ctx.vars.cashCloseError = message;
  ctx.hooks.showToast(message, "warning");
}

export async function submitCashSessionClose(ctx: CashContext): Promise<void> {
  const { vars, hooks } = ctx;
  if (vars.cashSessionBusy) return;
  const session = ctx.session();
  const target = selectedCashSession(vars);
  const scope = vars.operationalScope;
  if (!session || !connected(ctx) || !target || !scope) return;
  const totals = readOnlineTotals(ctx);
  if (!totals) {
    refuseClose(ctx, MSG_ONLINE_TOTALS);
    hooks.render();
    return;
  }
  vars.cashCloseOnlineTotals = totals;
  vars.cashCloseNote = hooks.readField("cash-session-closing-note") ?? vars.cashCloseNote;
  vars.cashCloseError = "";
  vars.cashSessionBusy = true;
  hooks.render();
  try {
    // The count must meet every bill of the drawer on the server, not one still queued here.
    const pending = await hooks.uploadPendingSales();
    if (!isActiveScope(vars, scope)) return;
    if (pending > 0) {
      refuseClose(ctx, pendingBillsMessage(pending));
      return;
    }
    const body = {
      session_id: target.id,
      denominations: countsToSend(ctx),
      online_totals: totals,
      closing_note: vars.cashCloseNote === "" ? null : vars.cashCloseNote,
    };
    const answer = await sendWrite(ctx, "close", body, (key) => ctx.api.closeCashSession(session, body, key));
    if (!isActiveScope(vars, scope)) return;
    noteCashWrite(ctx);
    const closed = normalizeCashSession(answer);
    const list = heldList(vars);
    if (list) {
      const current = list.current?.id === target.id ? null : list.current;
      vars.cashSessionState = closed ? putFirst({ ...list, current }, closed) : { ...list, current };
    }
    vars.cashCloseOpen = false;
    hooks.clearFields(closingFields);
    await refreshCashSessions(ctx);
    if (!isActiveScope(vars, scope)) return;
    const today = tenantToday(vars.tenantTimeZone, hooks.now());
    if (vars.cashSessionDailyCloseRequired && target.session_date !== today) {
      vars.cashSessionFilterDate = today;
      selectCashSession(ctx, 0);
    }
    hooks.showToast("Cash session closed.", "info");
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    refuseClose(ctx, messageOf(error, "Unable to close cash session."));
  } finally {
    finish(ctx, scope);
  }
}

// The one list request shared by every caller, its cache per store scope,
// and restoring that cache when the scope changes.
import { isOfflineConnection } from "../state/display";
import { isActiveScope } from "../state/scope";
import type { CashContext } from "./context";
import { cashSessionCacheKey, heldList, normalizeCashSessionList } from "./model";
import { selectCashSession } from "./selection";

function writeCache(ctx: CashContext, key: string | null, text: string): void {
  if (!key || !ctx.storage) return;
  try {
    ctx.storage.setItem(key, text);
  } catch (error) {
    console.error("Cash sessions could not be cached", error);
  }
}

export function restoreCachedCashSession(ctx: CashContext): void {
  const { vars } = ctx;
  const key = cashSessionCacheKey(vars.operationalScope);
  if (!vars.cashSessionsEnabled || !key || !ctx.storage) return;
  let text: string | null = null;
  try {
    text = ctx.storage.getItem(key);
  } catch (error) {
    console.error("Cached cash session could not be restored", error);
    return;
  }
  if (text === null) return;
  try {
    vars.cashSessionState = normalizeCashSessionList(JSON.parse(text));
  } catch (error) {
    console.error("Cached cash session could not be restored", error);
  }
}

function startRefresh(ctx: CashContext): Promise<void> {
  const { vars, hooks } = ctx;
  const session = ctx.session();
  if (!session) return Promise.resolve();
  const scope = vars.operationalScope;
  const key = cashSessionCacheKey(scope);
  const version = vars.cashSessionsVersion;
  const writes = ctx.local.writeSeq;
  vars.cashSessionsRequestedAt = hooks.now().getTime();
  const run = (async () => {
    try {
      const answer = await ctx.api.loadCashSessions(session);
      if (!isActiveScope(vars, scope)) return;
      // Begun before a write finished: the write's own follow-up list is the one to show.
      if (ctx.local.writeSeq !== writes) return;
      const list = normalizeCashSessionList(answer);
      vars.cashSessionState = list;
      vars.cashSessionsLoadedAt = vars.cashSessionsVersion === version ? hooks.now().getTime() : 0;
      if (list.current && vars.selectedCashSessionId === null) selectCashSession(ctx, list.current.id);
      writeCache(ctx, key, JSON.stringify(list));
    } catch (error) {
      if (!isActiveScope(vars, scope)) return;
      console.error("Cash sessions refresh failed", error);
      if (!heldList(vars)) restoreCachedCashSession(ctx);
    }
  })();
  const tracked: Promise<void> = run.finally(() => {
    if (vars.cashSessionsRefresh === tracked) vars.cashSessionsRefresh = null;
  });
  vars.cashSessionsRefresh = tracked;
  ctx.local.refreshWriteSeq = writes;
  return tracked;
}

/**
 * Completes when the list request in flight (joined, or new) has finished; never
 * fails. A request that began before the latest write is waited for and
 * followed by a new one, so the list reflects that write.
 */
export async function refreshCashSessions(ctx: CashContext): Promise<void> {
  const { vars, state } = ctx;
  if (!vars.cashSessionsEnabled || !ctx.session() || isOfflineConnection(state.connection)) return;
  const running = vars.cashSessionsRefresh as Promise<void> | null;
  if (running) {
    if (ctx.local.refreshWriteSeq === ctx.local.writeSeq) return running;
    const scope = vars.operationalScope;
    await running;
    if (!isActiveScope(vars, scope)) return;
    return refreshCashSessions(ctx);
  }
  return startRefresh(ctx);
}

/** A write has been answered: lists begun before it no longer count. */
export function noteCashWrite(ctx: CashContext): void {
  ctx.local.writeSeq += 1;
}

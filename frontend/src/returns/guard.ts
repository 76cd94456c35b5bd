// Clearing or closing a bill that carries exchange credit drops the credit
// from this register, so the cashier confirms it first; the same for letting
// go of a credit that waits for a bill.
import { carriedCredit, dropPendingExchange, loadPendingExchanges } from "./exchange";
import type { ReturnsContext } from "./context";

export async function clearActiveDraftGuarded(ctx: ReturnsContext): Promise<void> {
  const tabId = ctx.state.activeTabId;
  const credit = tabId ? carriedCredit(ctx, tabId) : null;
  const scope = ctx.vars.operationalScope;
  if (credit && scope) {
    ctx.memory.discardConfirm = { scope, kind: "clear", tabId, returnId: credit.salesReturnId };
    ctx.hooks.setPendingFocus("exchange-discard-keep");
    ctx.hooks.render();
    return;
  }
  await ctx.bills.clearActiveDraft();
}

export async function closeBillTabGuarded(ctx: ReturnsContext, tabId: string): Promise<void> {
  const credit = ctx.state.tabs.length > 1 ? carriedCredit(ctx, tabId) : null;
  const scope = ctx.vars.operationalScope;
  if (credit && scope) {
    ctx.memory.discardConfirm = { scope, kind: "close", tabId, returnId: credit.salesReturnId };
    ctx.hooks.setPendingFocus("exchange-discard-keep");
    ctx.hooks.render();
    return;
  }
  await ctx.bills.closeBillTab(tabId);
}

export function askDropPendingExchange(ctx: ReturnsContext, salesReturnId: number): void {
  const scope = ctx.vars.operationalScope;
  if (!scope || !loadPendingExchanges(ctx, scope).some((p) => p.context.salesReturnId === salesReturnId)) return;
  ctx.memory.discardConfirm = { scope, kind: "pending", tabId: "", returnId: salesReturnId };
  ctx.hooks.setPendingFocus("exchange-discard-keep");
  ctx.hooks.render();
}

export async function confirmExchangeDiscard(ctx: ReturnsContext): Promise<void> {
  const pending = ctx.memory.discardConfirm;
  ctx.memory.discardConfirm = null;
  const scope = ctx.vars.operationalScope;
  if (!pending || pending.scope !== scope || !scope) {
    ctx.hooks.render();
    return;
  }
  if (pending.kind === "pending") {
    dropPendingExchange(ctx, scope, pending.returnId);
    ctx.state.notice = "The exchange credit is no longer offered on this register. The return stays recorded on the server.";
    ctx.hooks.render();
    return;
  }
  // The bill may have moved on since the question was asked.
  if (carriedCredit(ctx, pending.tabId)?.salesReturnId !== pending.returnId) {
    ctx.hooks.render();
    return;
  }
  if (pending.kind === "clear") {
    if (ctx.state.activeTabId === pending.tabId) await ctx.bills.clearActiveDraft();
    else ctx.hooks.render();
    return;
  }
  await ctx.bills.closeBillTab(pending.tabId);
}

export function cancelExchangeDiscard(ctx: ReturnsContext): void {
  ctx.memory.discardConfirm = null;
  ctx.hooks.setPendingFocus("row-search");
  ctx.hooks.render();
}

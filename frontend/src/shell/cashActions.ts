// Cash-session actions (`data-cash-action`), taken by a capturing listener
// before any `data-action` listener sees the click; they act in every phase.
import type { ShellContext } from "./context";

type CashHandler = (ctx: ShellContext, el: HTMLElement) => unknown;

function closeOnlineTotal(ctx: ShellContext, id: string, previous: number): number {
  const field = ctx.doc.getElementById(id) as HTMLInputElement | null;
  if (!field) return previous;
  const value = Number(field.value);
  return Number.isFinite(value) ? Math.max(0, value) : 0;
}

export const cashActionTable: Record<string, CashHandler> = {
  "resume-cash-session": (ctx) => {
    const h = ctx.registries.handlers;
    const current = h.currentCashSession?.() as { id?: unknown } | null | undefined;
    if (!current) return;
    void h.selectCashSession?.(Number(current.id));
    if (!(h.hasUsableCashSession?.() ?? false)) {
      ctx.showToast("Count and close the previous cash session, then open today's session before billing.", "warning");
      ctx.render();
      return;
    }
    ctx.vars.workspace = "sales";
    ctx.showToast("Cash session ready. Continue your invoice.", "info");
    ctx.render();
  },
  "close-previous-cash-session": (ctx) => {
    const current = ctx.registries.handlers.currentCashSession?.();
    if (current) return ctx.registries.handlers.startCashSessionClose?.(current);
  },
  "select-cash-session": async (ctx, el) => {
    await ctx.registries.handlers.selectCashSession?.(Number(el.getAttribute("data-session-id")));
    ctx.render();
  },
  "focus-open-cash-session": (ctx) => {
    (ctx.doc.getElementById("cash-session-opening") as HTMLElement | null)?.focus();
  },
  "cash-session-detail-tab": (ctx, el) => ctx.registries.handlers.setCashSessionTab?.(el.getAttribute("data-tab") ?? ""),
  "load-more-cash-invoices": (ctx) => ctx.registries.handlers.loadSessionInvoicePage?.(),
  "load-more-cash-payments": (ctx) => ctx.registries.handlers.loadSessionPaymentPage?.(),
  "show-cash-movement": (ctx) => {
    ctx.root.querySelector<HTMLElement>("[data-cash-movement-panel]")?.removeAttribute("hidden");
  },
  "show-cash-close": (ctx) => {
    const selected = ctx.registries.handlers.selectedCashSession?.();
    if (selected) return ctx.registries.handlers.startCashSessionClose?.(selected);
  },
  "close-cash-modal": (ctx) => {
    ctx.vars.cashCloseOpen = false;
    ctx.setPendingFocus("cash-close-button");
    ctx.render();
  },
  "cash-close-next": (ctx) => {
    ctx.vars.cashCloseStep = 2;
    ctx.setPendingFocus("cash-closing-card");
    ctx.render();
  },
  "cash-close-back": (ctx) => {
    const { vars } = ctx;
    vars.cashCloseOnlineTotals = {
      card: closeOnlineTotal(ctx, "cash-closing-card", vars.cashCloseOnlineTotals.card),
      upi: closeOnlineTotal(ctx, "cash-closing-upi", vars.cashCloseOnlineTotals.upi),
    };
    const note = ctx.doc.getElementById("cash-session-closing-note") as HTMLTextAreaElement | null;
    if (note) vars.cashCloseNote = note.value;
    vars.cashCloseStep = 1;
    ctx.setPendingFocus("cash-first-denomination");
    ctx.render();
  },
  "view-saved-denominations": async (ctx, el) => {
    const id = Number(el.getAttribute("data-session-id"));
    // Selecting the session already shown would start its lists over behind the dialog.
    if (Number.isFinite(id) && id > 0 && id !== ctx.vars.selectedCashSessionId) await ctx.registries.handlers.selectCashSession?.(id);
    ctx.vars.savedDenominationsOpen = true;
    ctx.render();
  },
  "close-saved-denominations": (ctx) => {
    ctx.vars.savedDenominationsOpen = false;
    ctx.setPendingFocus("cash-denominations-button");
    ctx.render();
  },
  "refresh-cash-sessions": async (ctx) => {
    const h = ctx.registries.handlers;
    await h.refreshCashSessions?.();
    if (ctx.vars.cashSessionTab === "invoices") await h.loadSessionInvoicePage?.(true);
    else if (ctx.vars.cashSessionTab === "payments") await h.loadSessionPaymentPage?.(true);
    ctx.render();
  },
  "open-cash-session": (ctx) => ctx.registries.handlers.submitOpenCashSession?.(),
  "cash-in": (ctx) => ctx.registries.handlers.submitCashMovement?.("in"),
  "cash-out": (ctx) => ctx.registries.handlers.submitCashMovement?.("out"),
  "close-cash-session": (ctx) => ctx.registries.handlers.submitCashSessionClose?.(),
};

export async function dispatchCashAction(ctx: ShellContext, el: HTMLElement): Promise<void> {
  const name = el.getAttribute("data-cash-action") ?? "";
  const run = Object.prototype.hasOwnProperty.call(cashActionTable, name) ? cashActionTable[name] : undefined;
  if (!run) return;
  try {
    await run(ctx, el);
  } catch (error) {
    console.error(`Desktop cash action ${name} failed`, error);
  }
}

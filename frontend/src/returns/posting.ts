// The return form: opening it from a posted invoice, recording a return or an
// exchange on the server, and what follows. A submission keeps one
// idempotency key for every retry of the same request, and once the server
// has recorded a return nothing afterwards reports it as not recorded.
import { maxBillTabs } from "../state/constants";
import type { PostedInvoice } from "../state/postedInvoice";
import type { SalesReturnIntent, SalesReturnPreview, SalesReturnRequest, SalesReturnResult } from "../state/salesReturn";
import { isActiveScope, resetSalesReturnForm } from "../state/scope";
import { isDesktopTenantSessionError, isServerUnreachableError } from "../tenant/errors";
import { positiveSafeId } from "../tenant/pathIds";
import {
  isConnected,
  returnPreview,
  returnTab,
  setNotice,
  type PendingSubmission,
  type ReturnsContext,
  type ReturnsSession,
} from "./context";
import { keepPendingExchange, pendingExchangeOf, startExchangeBill } from "./exchange";
import { markSalesReturnListStale } from "./list";
import { selectedReturnLines } from "./selection";

const MSG_NOT_ELIGIBLE = "Load an eligible posted invoice to create a sales return.";
const MSG_RECONNECT = "Reconnect to the tenant before opening sales return.";
const MSG_PREVIEW_FAILED = "The sales return preview could not be loaded right now.";
const MSG_SELECT_ONE = "Select at least one billed item to continue with the sales return.";
const MSG_CREATE_FAILED = "The sales return could not be recorded right now.";
const MSG_CLOSE_A_BILL = `Close an existing bill before starting exchange. Only ${maxBillTabs} bill tabs can stay open at once.`;
const MSG_BUSY = "The sales return is still being recorded. Wait for it to finish.";

const messageOf = (error: unknown, fallback: string): string => (isDesktopTenantSessionError(error) ? error.message : fallback);

function render(ctx: ReturnsContext): void {
  ctx.hooks.render();
}

/** A preview as the form starts from it: its default date, no reason, nothing chosen. */
function showFreshPreview(vars: ReturnsContext["vars"], preview: SalesReturnPreview): void {
  vars.salesReturnPreview = preview;
  vars.salesReturnDate = preview.return_date_default;
  vars.salesReturnReason = "";
  vars.salesReturnQuantities = {};
}

export async function openSalesReturn(ctx: ReturnsContext): Promise<void> {
  const { vars, state, memory } = ctx;
  if (vars.salesReturnSubmitting) {
    setNotice(ctx, MSG_BUSY, "warning");
    render(ctx);
    return;
  }
  const invoice = vars.activeInvoice as PostedInvoice | null;
  const saleId = positiveSafeId(invoice?.id);
  if (!invoice || !invoice.sales_return?.show_action || !invoice.sales_return.can_create || saleId === null) {
    setNotice(ctx, invoice?.sales_return?.tooltip || MSG_NOT_ELIGIBLE, "warning");
    render(ctx);
    return;
  }
  const session = ctx.session();
  if (!session || !isConnected(state)) {
    setNotice(ctx, MSG_RECONNECT, "warning");
    render(ctx);
    return;
  }
  const scope = vars.operationalScope;
  if (!scope) return;
  vars.salesReturnTab = { saleId, label: `Return ${invoice.invoice_no}` };
  vars.workspace = "sales-return";
  resetSalesReturnForm(vars);
  memory.submission = null;
  vars.salesReturnLoading = true;
  setNotice(ctx, `Loading sales return items for ${invoice.invoice_no}...`);
  render(ctx);

  const seq = ++memory.previewSeq;
  // Only the newest request, for the tab it was asked for, may land.
  const current = (): boolean => isActiveScope(vars, scope) && memory.previewSeq === seq && returnTab(vars)?.saleId === saleId;
  try {
    const preview = await ctx.client.loadSalesReturnPreview(session, saleId);
    if (!current()) return;
    showFreshPreview(vars, preview);
    vars.recordedSalesReturn = null;
    setNotice(ctx, `Sales return ready for ${preview.invoice_no}.`);
  } catch (error) {
    if (!current()) return;
    console.error("Desktop sales return preview load failed", error);
    setNotice(ctx, messageOf(error, MSG_PREVIEW_FAILED), "warning");
    vars.salesReturnTab = null;
    resetSalesReturnForm(vars);
    vars.workspace = "sales";
  } finally {
    if (isActiveScope(vars, scope) && memory.previewSeq === seq) {
      vars.salesReturnLoading = false;
      render(ctx);
    }
  }
}

export function closeSalesReturnWorkspace(ctx: ReturnsContext): void {
  const { vars } = ctx;
  // The answer of a return being recorded still has somewhere to land.
  if (vars.salesReturnSubmitting) {
    setNotice(ctx, MSG_BUSY, "warning");
    render(ctx);
    return;
  }
  const visible = vars.workspace === "sales-return";
  vars.salesReturnTab = null;
  resetSalesReturnForm(vars);
  ctx.memory.previewSeq += 1;
  ctx.memory.submission = null;
  if (visible) vars.workspace = "sales";
  render(ctx);
}

function buildRequest(ctx: ReturnsContext, preview: SalesReturnPreview, intent: SalesReturnIntent): SalesReturnRequest | null {
  const { vars, state } = ctx;
  const lines = selectedReturnLines(vars, state.posPricesIncludeGst);
  if (lines.length === 0) return null;
  return {
    intent,
    return_date: vars.salesReturnDate || preview.return_date_default,
    reason: vars.salesReturnReason.trim() || null,
    items: lines.map((line) => ({ sale_item_id: line.item.sale_item_id, quantity: line.quantity })),
  };
}

/** The submission this request belongs to: the pending one when it is the same request, else a new one. */
function submissionFor(ctx: ReturnsContext, scope: string, preview: SalesReturnPreview, request: SalesReturnRequest): PendingSubmission {
  const body = JSON.stringify(request);
  const pending = ctx.memory.submission;
  if (pending && pending.scope === scope && pending.saleId === preview.sale_id && pending.body === body) return pending;
  return {
    scope,
    saleId: preview.sale_id,
    key: ctx.hooks.newKey(),
    body,
    request,
    returnCount: preview.summary.return_count,
    unresolved: false,
  };
}

type Outcome =
  | { kind: "recorded"; result: SalesReturnResult; request: SalesReturnRequest }
  | { kind: "failed"; error: unknown }
  | { kind: "refused" };

/**
 * An earlier submission whose answer was lost: the invoice is read again, and
 * a return that appeared since is fetched with that submission's key (the
 * server answers with the first return). Gives the recorded return, "clear"
 * when nothing was recorded, or the failure that keeps the outcome unknown.
 */
async function settleUnknownOutcome(
  ctx: ReturnsContext,
  session: ReturnsSession,
  scope: string,
  pending: PendingSubmission,
): Promise<Outcome | "clear" | "dropped"> {
  const { vars, memory } = ctx;
  let preview: SalesReturnPreview;
  try {
    preview = await ctx.client.loadSalesReturnPreview(session, pending.saleId);
  } catch (error) {
    return { kind: "failed", error };
  }
  if (!isActiveScope(vars, scope)) return "dropped";
  if (returnTab(vars)?.saleId === pending.saleId) {
    memory.previewSeq += 1;
    vars.salesReturnPreview = preview;
  }
  if (preview.summary.return_count <= pending.returnCount) {
    pending.unresolved = false;
    return "clear";
  }
  try {
    const result = await ctx.client.createSalesReturn(session, pending.saleId, pending.request, pending.key);
    return { kind: "recorded", result, request: pending.request };
  } catch (error) {
    // A refusal of the same key means the lost request was never recorded.
    if (!isServerUnreachableError(error)) pending.unresolved = false;
    return { kind: "failed", error };
  }
}

async function send(ctx: ReturnsContext, session: ReturnsSession, scope: string, intent: SalesReturnIntent): Promise<Outcome | "dropped"> {
  const { memory } = ctx;
  const earlier = memory.submission;
  if (earlier && earlier.scope === scope && earlier.unresolved) {
    const settled = await settleUnknownOutcome(ctx, session, scope, earlier);
    if (settled !== "clear") return settled;
  }
  const preview = returnPreview(ctx.vars);
  const request = preview ? buildRequest(ctx, preview, intent) : null;
  if (!preview || !request) return { kind: "refused" };
  const submission = submissionFor(ctx, scope, preview, request);
  memory.submission = submission;
  try {
    const result = await ctx.client.createSalesReturn(session, submission.saleId, request, submission.key);
    return { kind: "recorded", result, request };
  } catch (error) {
    return { kind: "failed", error };
  }
}

export async function submitSalesReturn(ctx: ReturnsContext, intent: SalesReturnIntent): Promise<void> {
  const { vars, state, bills } = ctx;
  const session = ctx.session();
  const preview = returnPreview(vars);
  if (!session || !preview || vars.salesReturnSubmitting || !isConnected(state)) return;
  const scope = vars.operationalScope;
  if (!scope) return;
  if (intent === "exchange" && bills.billSnapshotHasWork(bills.captureBillSnapshot()) && state.tabs.length >= maxBillTabs) {
    setNotice(ctx, MSG_CLOSE_A_BILL, "warning");
    render(ctx);
    return;
  }
  if (!buildRequest(ctx, preview, intent)) {
    setNotice(ctx, MSG_SELECT_ONE, "warning");
    render(ctx);
    return;
  }
  const storeName = state.storeName;
  vars.salesReturnSubmitting = true;
  setNotice(ctx, intent === "exchange" ? "Recording the sales return and preparing exchange credit..." : "Recording the sales return...");
  render(ctx);
  let outcome: Outcome | "dropped";
  try {
    outcome = await send(ctx, session, scope, intent);
    if (outcome !== "dropped" && outcome.kind === "failed" && isUnknownOutcome(ctx, outcome.error) && isActiveScope(vars, scope)) {
      // The answer was lost: settle it now, by the invoice as the server has it.
      console.error("Desktop sales return create failed", outcome.error);
      const submission = ctx.memory.submission as PendingSubmission;
      submission.unresolved = true;
      const settled = await settleUnknownOutcome(ctx, session, scope, submission);
      // Still unknown: the first failure is the one to report.
      if (settled === "dropped" || (settled !== "clear" && !submission.unresolved) || (settled !== "clear" && settled.kind === "recorded")) outcome = settled;
    }
  } catch (error) {
    outcome = { kind: "failed", error };
  }
  if (!isActiveScope(vars, scope)) {
    if (outcome !== "dropped" && outcome.kind === "recorded") keepAfterStoreChange(ctx, scope, outcome.result, outcome.request.intent, storeName);
    return;
  }
  vars.salesReturnSubmitting = false;
  if (outcome === "dropped") return;
  if (outcome.kind === "refused") {
    setNotice(ctx, MSG_SELECT_ONE, "warning");
    render(ctx);
    return;
  }
  if (outcome.kind === "failed") {
    await reportFailure(ctx, session, scope, outcome.error);
    render(ctx);
    return;
  }
  await applyRecorded(ctx, session, scope, outcome.result, outcome.request.intent, storeName);
}

/** The return was recorded for a store that is no longer open: its credit waits there. */
function keepAfterStoreChange(ctx: ReturnsContext, scope: string, result: SalesReturnResult, intent: SalesReturnIntent, storeName: string): void {
  const returnNo = result.sales_return.return_no;
  if (intent === "exchange") {
    keepPendingExchange(ctx, scope, pendingExchangeOf(ctx, result.invoice, result.sales_return, storeName));
    ctx.hooks.showToast(`Sales return ${returnNo} was recorded for ${storeName || "the previous store"}. Its exchange credit is kept and offered when that store is open again.`, "warning");
  } else {
    ctx.hooks.showToast(`Sales return ${returnNo} was recorded for ${storeName || "the previous store"}.`, "info");
  }
}

/** No answer, the client's time-out or a server failure, while a submission was on its way. */
function isUnknownOutcome(ctx: ReturnsContext, error: unknown): boolean {
  return ctx.memory.submission !== null && isServerUnreachableError(error);
}

async function reportFailure(ctx: ReturnsContext, session: ReturnsSession, scope: string, error: unknown): Promise<void> {
  const { vars, memory } = ctx;
  console.error("Desktop sales return create failed", error);
  const submission = memory.submission;
  if (isDesktopTenantSessionError(error) && error.status >= 200 && error.status < 300) {
    // Accepted, but the answer says nothing usable: the return is on the server.
    memory.submission = null;
    ctx.hooks.markInvoiceListsStale();
    markSalesReturnListStale(ctx);
    vars.salesReturnQuantities = {};
    setNotice(ctx, "The sales return was recorded, but the server's answer could not be read. Check the Sales Returns list before recording it again.", "warning");
    await reloadPreview(ctx, session, scope);
    return;
  }
  if (submission?.unresolved) {
    // Still unknown: the next submission checks the invoice first.
    setNotice(ctx, `${messageOf(error, MSG_CREATE_FAILED)} It may have been recorded; the invoice is checked again before the next try, so it is never recorded twice.`, "warning");
    return;
  }
  memory.submission = null;
  setNotice(ctx, messageOf(error, MSG_CREATE_FAILED), "warning");
}

/** Reads the open invoice's preview again; a failure is only logged and reported by the caller. */
async function reloadPreview(ctx: ReturnsContext, session: ReturnsSession, scope: string): Promise<boolean> {
  const { vars, memory } = ctx;
  const saleId = returnTab(vars)?.saleId;
  if (!saleId) return false;
  const seq = ++memory.previewSeq;
  try {
    const preview = await ctx.client.loadSalesReturnPreview(session, saleId);
    if (!isActiveScope(vars, scope) || memory.previewSeq !== seq || returnTab(vars)?.saleId !== saleId) return false;
    showFreshPreview(vars, preview);
    return true;
  } catch (error) {
    console.error("Desktop sales return preview refresh failed", error);
    return false;
  }
}

async function applyRecorded(
  ctx: ReturnsContext,
  session: ReturnsSession,
  scope: string,
  result: SalesReturnResult,
  intent: SalesReturnIntent,
  storeName: string,
): Promise<void> {
  const { vars, hooks, memory } = ctx;
  const { invoice, sales_return: recorded } = result;
  memory.submission = null;
  // From here on the return is on the server: a local failure is "recorded, but".
  try {
    hooks.setActivePostedInvoice(invoice, vars.activeInvoiceSource ?? "sales-search");
    hooks.markInvoiceListsStale();
    markSalesReturnListStale(ctx);
    const entry = hooks.invoiceListEntryFromInvoice?.(invoice);
    if (entry) {
      vars.selectedInvoice = entry;
      vars.invoiceList = (vars.invoiceList as Array<{ id?: unknown }>).map((e) => (e?.id === invoice.id ? entry : e));
    }
  } catch (error) {
    console.error("Desktop sales return follow-up failed", error);
  }
  setNotice(ctx, result.message, "info");

  if (intent === "exchange") {
    await startExchangeBill(ctx, scope, pendingExchangeOf(ctx, invoice, recorded, storeName));
    return;
  }
  vars.recordedSalesReturn = recorded;
  // The old remaining quantities no longer hold, reloaded or not.
  vars.salesReturnQuantities = {};
  render(ctx);
  const reloaded = await reloadPreview(ctx, session, scope);
  if (!isActiveScope(vars, scope)) return;
  if (!reloaded && returnTab(vars)) {
    setNotice(ctx, `Sales return ${recorded.return_no} was recorded, but the form could not be refreshed. Close and reopen the return to see what is left to return.`, "warning");
  }
  render(ctx);
}

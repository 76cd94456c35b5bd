// Confirming the payment entry: the checks again, the bill's number or offline
// reference, storing it, the stock, and the upload right after.
import { cloneCheckoutSummary } from "../state/cartRepair";
import { makeOfflineReference } from "../state/references";
import { isActiveScope, markInvoiceListsStale } from "../state/scope";
import { computeCartTotals } from "../state/totals";
import type { CheckoutSummary, CompletedSale, DraftBillSnapshot } from "../state/types";
import { describeStorageError } from "../sync/storageError";
import { type CheckoutContext, setNotice } from "./context";
import { CheckoutCommitError, commitCheckout, type CommitResult } from "./commit";
import { buildCompletedSale, buildQueuedCheckoutSummary } from "./completedSale";
import { paymentEntryError, summarizePayments } from "./paymentQueries";
import { finishPaymentRowEdit, resetPaymentEntry } from "./paymentRows";
import { deductSoldStock } from "./stock";
import { uploadFinishedBill } from "./upload";

export const MSG_NOT_STORED =
  "The bill could not be saved locally, so it was not recorded. Check the local storage and confirm again.";

// One confirm at a time per application: a second Enter or click while the
// first is still storing the bill finds this set and does nothing.
const finalizing = new WeakSet<object>();

export function isFinalizingCheckout(ctx: Pick<CheckoutContext, "vars">): boolean {
  return finalizing.has(ctx.vars);
}

export interface FinishedBill {
  reference: string;
  tabId: string;
  sale: CompletedSale;
  scope: string | null;
}

export async function finalizeCheckout(ctx: CheckoutContext): Promise<void> {
  if (!ctx.vars.paymentEntryOpen || !ctx.vars.paymentEntryMode) return;
  if (finalizing.has(ctx.vars)) return;
  finalizing.add(ctx.vars);
  let finished: FinishedBill | null;
  try {
    finished = await recordBill(ctx);
  } finally {
    finalizing.delete(ctx.vars);
  }
  if (finished) await uploadFinishedBill(ctx, finished);
}

function refuse(ctx: CheckoutContext, text: string): null {
  setNotice(ctx, text, "warning");
  ctx.hooks.render();
  return null;
}

interface Numbering {
  registerId: number | string;
  prefix: string;
  financialYear: string | null;
  serverNext: unknown;
  numbered: boolean;
}

function numbering(ctx: CheckoutContext): Numbering {
  const payload = ctx.vars.bootstrapPayload;
  const register = payload?.desktop_register ?? null;
  const year = typeof payload?.financial_year === "string" ? payload.financial_year.trim() : "";
  const prefix = typeof register?.invoice_prefix === "string" ? register.invoice_prefix.trim() : "";
  return {
    registerId: register?.id ?? "",
    prefix,
    financialYear: year || null,
    serverNext: register?.invoice_next_number,
    numbered: register !== null && prefix !== "" && year !== "",
  };
}

function finishedSnapshot(ctx: CheckoutContext, billNo: string | null, reference: string, displayMode: string, summary: CheckoutSummary): DraftBillSnapshot {
  return {
    ...ctx.hooks.captureBillSnapshot(),
    lastInvoiceRef: billNo ?? reference,
    selectedPaymentMode: displayMode,
    checkoutSummary: cloneCheckoutSummary(summary),
    rowSearchTerm: "",
  };
}

/** Steps up to the stored bill; null when it stopped (and has said why). */
async function recordBill(ctx: CheckoutContext): Promise<FinishedBill | null> {
  const { state, vars, hooks } = ctx;
  hooks.cancelAutosave?.();
  const blocker = hooks.billingBlockerMessage();
  if (blocker) return refuse(ctx, blocker);

  const scope = vars.operationalScope;
  if (!(await hooks.ensureCashSessionForBilling())) return null;
  if (!isActiveScope(vars, scope) || !vars.paymentEntryOpen) return null;

  const serials = hooks.validateCartSerials();
  if (serials) {
    resetPaymentEntry(ctx);
    return refuse(ctx, serials);
  }
  finishPaymentRowEdit(ctx);
  const error = paymentEntryError(ctx);
  if (error) {
    state.notice = error;
    hooks.render();
    return null;
  }

  const totals = computeCartTotals(state);
  const payment = summarizePayments(ctx, totals.total);
  const n = numbering(ctx);
  const transactionId = hooks.newId();
  const now = hooks.now();
  const reference = n.numbered ? transactionId : (hooks.makeOfflineReference ?? makeOfflineReference)(now);
  const tabId = state.activeTabId;

  // The number is only looked at here; it is taken by storing the bill, in the same step.
  let firstNumber = 1;
  if (n.numbered) {
    try {
      firstNumber = await ctx.store.peekInvoiceNumber(n.registerId, n.financialYear as string, n.serverNext);
    } catch (reserveError) {
      if (!isActiveScope(vars, scope)) return null;
      return refuse(ctx, `Unable to reserve the next desktop bill number. (${describeStorageError(reserveError)})`);
    }
    if (!isActiveScope(vars, scope)) return null;
  }

  const build = (number: string | null) => {
    const summary = buildQueuedCheckoutSummary(ctx, reference, number, payment, totals);
    const sale = buildCompletedSale(ctx, reference, transactionId, number, n.financialYear, payment, totals, summary);
    return { sale, snapshot: finishedSnapshot(ctx, number, reference, payment.displayMode, summary) };
  };
  const catalogBefore = state.catalog;
  // An autosave now would capture the bill as still editable and land after the sale.
  hooks.cancelAutosave?.();

  let commit: CommitResult;
  try {
    const numberingOf = n.numbered
      ? { registerId: n.registerId, prefix: n.prefix, financialYear: n.financialYear as string, serverNext: n.serverNext }
      : null;
    commit = await commitCheckout(ctx.store, tabId, build, numberingOf, firstNumber);
  } catch (commitError) {
    // Nothing of the bill is kept, and no number was used up.
    console.error("Desktop checkout could not store the bill", commitError);
    if (!isActiveScope(vars, scope)) return null;
    return refuse(ctx, `${MSG_NOT_STORED} (${describeStorageError(commitError instanceof CheckoutCommitError ? commitError.reason : commitError)})`);
  }
  if (!isActiveScope(vars, scope)) return null;

  const stored = commit.sale;
  vars.localSaleQueue.push({ saleRef: commit.saleRef, status: "queued", payload: stored });
  markInvoiceListsStale(vars);
  takeStock(ctx, stored, catalogBefore);

  vars.billDrafts.set(tabId, commit.snapshot);
  if (state.activeTabId === tabId) {
    state.lastInvoiceRef = commit.billNo ?? commit.saleRef;
    state.selectedPaymentMode = payment.displayMode;
    state.checkoutSummary = cloneCheckoutSummary(commit.snapshot.checkoutSummary);
    state.rowSearchTerm = "";
  }
  resetPaymentEntry(ctx);
  if (!commit.draftSaved) void hooks.saveActiveDraft().catch((e: unknown) => console.error("Desktop checkout draft retry failed", e));
  return { reference: commit.saleRef, tabId, sale: stored, scope };
}

/**
 * Exactly once: when the catalog was replaced while the sale was being stored,
 * the replacement may or may not have counted it, so the catalog is rebuilt from
 * the store instead; a refresh running now is followed by one more rebuild.
 */
function takeStock(ctx: CheckoutContext, sale: CompletedSale, catalogBefore: unknown): void {
  const { state, vars, hooks } = ctx;
  const rebuild = () =>
    hooks.reloadCatalog().catch((error: unknown) => console.error("Desktop catalog rebuild after checkout failed", error));
  if (state.catalog === catalogBefore) deductSoldStock(state.catalog, sale);
  else void rebuild();
  const running = vars.masterRefreshInFlight;
  if (running) void Promise.resolve(running).then(rebuild, rebuild);
}


// The exchange road: a recorded return's credit goes into a bill tab, and is
// kept for later when no tab can take it, so a recorded credit is never lost.
import { maxBillTabs } from "../state/constants";
import { formatMoney } from "../state/money";
import type { PostedInvoice } from "../state/postedInvoice";
import type { RecordedSalesReturn } from "../state/salesReturn";
import { isActiveScope, resetSalesReturnForm } from "../state/scope";
import type { DraftBillSnapshot, ExchangeContext } from "../state/types";
import { setNotice, type ReturnsContext } from "./context";

export const PENDING_EXCHANGES_KEY = "talvex.desktop.pendingExchanges.v1";
const MSG_TABS_FULL = `You can open only ${maxBillTabs} bills at a time. Please close an existing bill before starting an exchange.`;

/** The parts of the invoice the exchange bill takes its parties from. */
export type ExchangeInvoiceParties = Pick<PostedInvoice, "customer" | "doctor_id" | "doctor_name" | "patient_name">;

/** A recorded exchange whose credit has not reached a bill yet. */
export interface PendingExchange {
  context: ExchangeContext;
  parties: ExchangeInvoiceParties;
  storeName: string;
  recordedAt: string;
}

export function exchangeContextOf(invoice: Pick<PostedInvoice, "id" | "invoice_no">, recorded: RecordedSalesReturn): ExchangeContext {
  return {
    sourceInvoiceId: invoice.id,
    sourceInvoiceNo: invoice.invoice_no,
    salesReturnId: recorded.id,
    salesReturnNo: recorded.return_no,
    creditAmount: recorded.total,
    invoicePath: recorded.invoice_path,
    printPath: recorded.print_path,
    pdfPath: recorded.pdf_path,
  };
}

export function pendingExchangeOf(ctx: ReturnsContext, invoice: PostedInvoice, recorded: RecordedSalesReturn, storeName: string): PendingExchange {
  return {
    context: exchangeContextOf(invoice, recorded),
    parties: { customer: invoice.customer, doctor_id: invoice.doctor_id, doctor_name: invoice.doctor_name, patient_name: invoice.patient_name },
    storeName,
    recordedAt: ctx.hooks.now().toISOString(),
  };
}

type PendingBook = Record<string, PendingExchange[]>;

function readBook(ctx: Pick<ReturnsContext, "storage" | "memory">): PendingBook {
  if (ctx.memory.pendingBook) return ctx.memory.pendingBook as PendingBook;
  let book: PendingBook = {};
  try {
    const text = ctx.storage?.getItem(PENDING_EXCHANGES_KEY);
    const parsed = text ? (JSON.parse(text) as unknown) : null;
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) book = parsed as PendingBook;
  } catch (error) {
    console.error("Pending exchanges could not be read", error);
  }
  ctx.memory.pendingBook = book;
  return book;
}

function writeBook(ctx: Pick<ReturnsContext, "storage" | "memory">, book: PendingBook): void {
  ctx.memory.pendingBook = book;
  try {
    if (Object.keys(book).length === 0) ctx.storage?.removeItem(PENDING_EXCHANGES_KEY);
    else ctx.storage?.setItem(PENDING_EXCHANGES_KEY, JSON.stringify(book));
  } catch (error) {
    console.error("Pending exchanges could not be stored", error);
  }
}

const validPending = (entry: unknown): entry is PendingExchange =>
  Boolean(entry && typeof entry === "object" && (entry as PendingExchange).context && Number((entry as PendingExchange).context.salesReturnId) > 0);

export function loadPendingExchanges(ctx: Pick<ReturnsContext, "storage" | "memory">, scope: string | null): PendingExchange[] {
  if (!scope) return [];
  const list = readBook(ctx)[scope];
  return Array.isArray(list) ? list.filter(validPending) : [];
}

export function keepPendingExchange(ctx: Pick<ReturnsContext, "storage" | "memory">, scope: string, pending: PendingExchange): void {
  const book = { ...readBook(ctx) };
  const others = (Array.isArray(book[scope]) ? book[scope] : []).filter((p) => p?.context?.salesReturnId !== pending.context.salesReturnId);
  book[scope] = [...others, pending];
  writeBook(ctx, book);
}

export function dropPendingExchange(ctx: Pick<ReturnsContext, "storage" | "memory">, scope: string, salesReturnId: number): void {
  const book = { ...readBook(ctx) };
  const left = (Array.isArray(book[scope]) ? book[scope] : []).filter((p) => p?.context?.salesReturnId !== salesReturnId);
  if (left.length) book[scope] = left;
  else delete book[scope];
  writeBook(ctx, book);
}

/** The bill of a tab: the live one on screen, else its saved draft. */
function tabSnapshot(ctx: ReturnsContext, tabId: string): DraftBillSnapshot | null {
  return tabId === ctx.state.activeTabId ? ctx.bills.captureBillSnapshot() : ctx.bills.draftOf(tabId);
}

/** The credit a tab's unfinished bill carries; a finished bill has spent it. */
export function carriedCredit(ctx: ReturnsContext, tabId: string): ExchangeContext | null {
  const snapshot = tabSnapshot(ctx, tabId);
  if (!snapshot || snapshot.checkoutSummary) return null;
  const context = snapshot.exchangeContext;
  return context && Number(context.creditAmount) > 0 ? context : null;
}

/** Pending exchanges of the current store that no open tab carries. */
export function offeredPendingExchanges(ctx: ReturnsContext): PendingExchange[] {
  const carried = new Set(
    ctx.state.tabs.map((tab) => tabSnapshot(ctx, tab.id)?.exchangeContext?.salesReturnId).filter((id): id is number => typeof id === "number"),
  );
  return loadPendingExchanges(ctx, ctx.vars.operationalScope).filter((p) => !carried.has(p.context.salesReturnId));
}

async function logged(task: () => Promise<void>): Promise<void> {
  try {
    await task();
  } catch (error) {
    console.error("Draft storage failed", error);
  }
}

/** A bill tab for the exchange: the empty active one, or a new one; false when eight hold work. */
export async function openExchangeBillTab(ctx: ReturnsContext): Promise<boolean> {
  const { vars, bills, hooks } = ctx;
  vars.workspace = "sales";
  hooks.closePostedInvoice();
  hooks.cancelAutosave();
  if (bills.billSnapshotHasWork(bills.captureBillSnapshot())) {
    await logged(() => bills.saveActiveDraft());
    await logged(() => bills.pruneIdleBillTabs());
    if (ctx.state.tabs.length >= maxBillTabs) {
      setNotice(ctx, MSG_TABS_FULL, "warning");
      hooks.render();
      return false;
    }
    await bills.openEmptyTab();
  } else {
    bills.applyEmptyBill();
    await logged(() => bills.saveActiveDraft());
  }
  hooks.setPendingFocus("row-search");
  return true;
}

function applyParties(ctx: ReturnsContext, parties: ExchangeInvoiceParties): void {
  const { state, vars } = ctx;
  ctx.hooks.ensureInvoicePartiesListed?.(parties as PostedInvoice);
  const customer = parties.customer;
  state.selectedCustomerId = customer?.id ?? null;
  state.customerName = customer?.phone?.trim() || customer?.name?.trim() || "";
  state.selectedDoctorId = typeof parties.doctor_id === "number" && parties.doctor_id !== 0 ? parties.doctor_id : null;
  state.patientName = parties.patient_name?.trim() ?? "";
  state.doctorName = parties.doctor_name?.trim() ?? "";
  vars.customerSearchOpen = state.selectedCustomerId === null;
  vars.doctorSearchOpen = state.selectedDoctorId === null;
}

/**
 * Puts a recorded exchange's credit into a bill. When no tab is free, or
 * anything fails before the bill holds the credit, the credit is kept and
 * offered again. Returns whether the bill holds it.
 */
export async function startExchangeBill(ctx: ReturnsContext, scope: string, pending: PendingExchange): Promise<boolean> {
  const { state, vars, hooks } = ctx;
  const returnNo = pending.context.salesReturnNo;
  let opened = false;
  try {
    opened = await openExchangeBillTab(ctx);
  } catch (error) {
    console.error("Desktop exchange bill could not be opened", error);
  }
  if (!isActiveScope(vars, scope)) {
    keepPendingExchange(ctx, scope, pending);
    return false;
  }
  if (!opened) {
    keepPendingExchange(ctx, scope, pending);
    const credit = `Exchange credit ${formatMoney(pending.context.creditAmount)} from ${returnNo} is kept and offered again once a bill tab is free.`;
    setNotice(ctx, `${state.notice} ${credit}`.trim(), "warning");
    hooks.render();
    return false;
  }
  applyParties(ctx, pending.parties);
  state.exchangeContext = { ...pending.context };
  dropPendingExchange(ctx, scope, pending.context.salesReturnId);
  vars.salesReturnTab = null;
  resetSalesReturnForm(vars);
  ctx.memory.previewSeq += 1;
  hooks.setPendingFocus("row-search");
  setNotice(ctx, `Exchange credit ${formatMoney(pending.context.creditAmount)} is ready from ${returnNo}. Add the replacement items.`);
  try {
    await ctx.bills.saveActiveDraft();
  } catch (error) {
    console.error("Desktop exchange bill draft save failed", error);
    if (isActiveScope(vars, scope)) {
      setNotice(ctx, `Sales return ${returnNo} was recorded, but the exchange bill could not be saved locally. Finish this bill before closing the app.`, "warning");
    }
  }
  if (isActiveScope(vars, scope)) hooks.render();
  return true;
}

/** The billing screen's offer of a pending exchange. */
export async function openPendingExchange(ctx: ReturnsContext, salesReturnId: number): Promise<void> {
  const scope = ctx.vars.operationalScope;
  const pending = loadPendingExchanges(ctx, scope).find((p) => p.context.salesReturnId === salesReturnId);
  if (!scope || !pending) return;
  await startExchangeBill(ctx, scope, pending);
}

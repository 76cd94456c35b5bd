// Storing a finished bill: the queued sale and the tab's finished draft are
// written as one task of the store's serial queue, behind a write-ahead note.
// A crash between the two writes is completed at the next start from that note,
// so a queued bill never comes back as an editable draft, and a bill whose note
// was written is never lost.
import type { CompletedSale, DraftBillSnapshot } from "../state/types";
import { StorageError } from "../store/errors";
import { formatBillNumber } from "../store/invoiceSequence";
import type { DesktopLocalStore } from "../store/localStore";
import { CHECKOUT_INTENT_PREFIX, checkoutIntentsRead, UPSERT_META_SQL } from "../store/schema";

/** Where a numbered bill takes its number: the register's sequence of the year. */
export interface BillNumbering {
  registerId: number | string;
  prefix: string;
  financialYear: string;
  serverNext: unknown;
}

export interface CheckoutIntent {
  localTransactionId: string;
  draftKey: string;
  snapshot: DraftBillSnapshot;
  sale: CompletedSale;
  writtenAt: string;
  /** Present for a numbered bill: its number is taken only when the bill is stored. */
  numbering?: Omit<BillNumbering, "serverNext">;
}

/** The sale and the tab's finished draft of a bill with the given number (null: offline reference). */
export type BuildFinishedBill = (billNo: string | null) => { sale: CompletedSale; snapshot: DraftBillSnapshot };

export interface CommitResult {
  /** The reference the sale is queued under (a taken offline reference gets a suffix). */
  saleRef: string;
  /** The number the stored bill carries, or null. */
  billNo: string | null;
  sale: CompletedSale;
  snapshot: DraftBillSnapshot;
  /** False when the sale is queued but the draft write failed (the note finishes it at the next start). */
  draftSaved: boolean;
}

/** The bill was not stored. `clean` is false when its write-ahead note could not be removed either. */
export class CheckoutCommitError extends Error {
  override readonly name = "CheckoutCommitError";
  constructor(readonly reason: unknown, readonly clean: boolean) {
    super(reason instanceof Error ? reason.message : String(reason), { cause: reason });
  }
}

// A number found taken is skipped; this many in a row means something else is wrong.
const MAX_NUMBER_ATTEMPTS = 100;
const MSG_NO_FREE_NUMBER = "No free desktop bill number could be found. Reconnect this register before billing.";
const browserIntentKey = (scope: string) => `talvex.desktop.checkoutIntents.v1.${encodeURIComponent(scope)}`;

function withSaleRef(snapshot: DraftBillSnapshot, saleRef: string): DraftBillSnapshot {
  const summary = snapshot.checkoutSummary;
  if (!summary || summary.reference === saleRef) return snapshot;
  return { ...snapshot, checkoutSummary: { ...summary, reference: saleRef } };
}

function readBrowserIntents(scope: string): Record<string, CheckoutIntent> {
  const text = window.localStorage.getItem(browserIntentKey(scope));
  if (text === null) return {};
  const parsed: unknown = JSON.parse(text);
  return parsed !== null && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, CheckoutIntent>) : {};
}

async function writeIntent(store: DesktopLocalStore, scope: string, intent: CheckoutIntent): Promise<void> {
  const db = await store.getDb();
  if (!db) {
    const all = readBrowserIntents(scope);
    window.localStorage.setItem(browserIntentKey(scope), JSON.stringify({ ...all, [intent.localTransactionId]: intent }));
    return;
  }
  await db.execute(UPSERT_META_SQL, [`${CHECKOUT_INTENT_PREFIX}${intent.localTransactionId}:${scope}`, JSON.stringify(intent), intent.writtenAt]);
}

async function deleteIntent(store: DesktopLocalStore, scope: string, transactionId: string): Promise<void> {
  const db = await store.getDb();
  if (!db) {
    const all = readBrowserIntents(scope);
    delete all[transactionId];
    if (Object.keys(all).length === 0) window.localStorage.removeItem(browserIntentKey(scope));
    else window.localStorage.setItem(browserIntentKey(scope), JSON.stringify(all));
    return;
  }
  await db.execute("DELETE FROM app_meta WHERE key = $1", [`${CHECKOUT_INTENT_PREFIX}${transactionId}:${scope}`]);
}

async function tryDeleteIntent(store: DesktopLocalStore, scope: string, transactionId: string): Promise<boolean> {
  try {
    await deleteIntent(store, scope, transactionId);
    return true;
  } catch (error) {
    console.error("Desktop checkout note could not be removed", error);
    return false;
  }
}

async function loadIntents(store: DesktopLocalStore, scope: string): Promise<CheckoutIntent[]> {
  const db = await store.getDb();
  if (!db) return Object.values(readBrowserIntents(scope));
  const rows = await db.select<{ key: unknown; value: unknown }>(checkoutIntentsRead.query, checkoutIntentsRead.values);
  const intents: CheckoutIntent[] = [];
  for (const row of rows) {
    if (!String(row.key).endsWith(`:${scope}`)) continue;
    try {
      intents.push(JSON.parse(String(row.value)) as CheckoutIntent);
    } catch (error) {
      console.error("Desktop checkout note could not be read", error);
    }
  }
  return intents;
}

/**
 * Stores the bill: queues the sale and writes the finished draft of its tab in
 * one task of the serial queue. A numbered bill takes the first number of its
 * sequence that no stored bill carries, and takes it only by being stored, so a
 * crash at any point leaves no gap. Throws CheckoutCommitError when the sale was not queued.
 */
export function commitCheckout(
  store: DesktopLocalStore,
  draftKey: string,
  build: BuildFinishedBill,
  numbering: BillNumbering | null,
  firstNumber = 1,
): Promise<CommitResult> {
  return store.runAsOneTask(async (direct) => {
    const scope = store.requireOperationalScope();
    let number = 0;
    if (numbering) {
      try {
        number = Math.max(firstNumber, await direct.peekInvoiceNumber(numbering.registerId, numbering.financialYear, numbering.serverNext));
      } catch (error) {
        throw new CheckoutCommitError(error, true);
      }
    }
    for (let attempt = 0; attempt < MAX_NUMBER_ATTEMPTS; attempt += 1) {
      const billNo = numbering ? formatBillNumber(numbering.prefix, numbering.financialYear, number) : null;
      const { sale, snapshot } = build(billNo);
      const intent: CheckoutIntent = {
        localTransactionId: sale.localTransactionId,
        draftKey,
        snapshot,
        sale,
        writtenAt: new Date().toISOString(),
        ...(numbering ? { numbering: { registerId: numbering.registerId, prefix: numbering.prefix, financialYear: numbering.financialYear } } : {}),
      };
      try {
        await writeIntent(store, scope, intent);
      } catch (error) {
        throw new CheckoutCommitError(error, true);
      }
      let saleRef: string | null;
      try {
        saleRef = numbering
          ? await direct.queueNumberedSale(sale, { registerId: numbering.registerId, financialYear: numbering.financialYear, number })
          : await direct.queueCompletedSale(sale);
      } catch (error) {
        throw new CheckoutCommitError(error, await tryDeleteIntent(store, scope, sale.localTransactionId));
      }
      if (saleRef === null) {
        // Another window stored a bill with this number first.
        if (!(await tryDeleteIntent(store, scope, sale.localTransactionId))) {
          throw new CheckoutCommitError(new StorageError(MSG_NO_FREE_NUMBER), false);
        }
        number += 1;
        continue;
      }
      return finishCommit(direct, store, scope, { saleRef, billNo, sale, snapshot, draftKey });
    }
    throw new CheckoutCommitError(new StorageError(MSG_NO_FREE_NUMBER), true);
  });
}

async function finishCommit(
  direct: DesktopLocalStore,
  store: DesktopLocalStore,
  scope: string,
  bill: { saleRef: string; billNo: string | null; sale: CompletedSale; snapshot: DraftBillSnapshot; draftKey: string },
): Promise<CommitResult> {
  const { saleRef, sale, draftKey } = bill;
  const stored = saleRef === sale.reference ? sale : { ...sale, reference: saleRef };
  const finished = withSaleRef(bill.snapshot, saleRef);
  let draftSaved = true;
  try {
    await direct.saveDraft(draftKey, finished, finished.cart.length);
  } catch (error) {
    // The sale is queued; the note stays so the next start finishes the draft.
    console.error("Desktop checkout draft could not be saved", error);
    draftSaved = false;
  }
  if (draftSaved) await tryDeleteIntent(store, scope, sale.localTransactionId);
  return { saleRef, billNo: bill.billNo, sale: stored, snapshot: finished, draftSaved };
}

/** The bill of a note with another number, everywhere the number shows. */
function renumbered(intent: CheckoutIntent, billNo: string): CheckoutIntent {
  const summary = intent.snapshot.checkoutSummary;
  return {
    ...intent,
    sale: { ...intent.sale, billNo },
    snapshot: {
      ...intent.snapshot,
      lastInvoiceRef: billNo,
      checkoutSummary: summary ? { ...summary, invoiceNumber: billNo } : summary,
    },
  };
}

/** Queues the bill of a note; a numbered one keeps its number unless another bill took it meanwhile. */
async function requeue(direct: DesktopLocalStore, intent: CheckoutIntent): Promise<{ saleRef: string; intent: CheckoutIntent }> {
  const numbering = intent.numbering;
  const match = /\/(\d+)$/.exec(String(intent.sale.billNo ?? ""));
  if (!numbering || !match) return { saleRef: await direct.queueCompletedSale(intent.sale), intent };
  let number = Number(match[1]);
  let current = intent;
  for (let attempt = 0; attempt < MAX_NUMBER_ATTEMPTS; attempt += 1) {
    const claim = { registerId: numbering.registerId, financialYear: numbering.financialYear, number };
    const saleRef = await direct.queueNumberedSale(current.sale, claim);
    if (saleRef !== null) return { saleRef, intent: current };
    number = Math.max(number + 1, await direct.peekInvoiceNumber(numbering.registerId, numbering.financialYear, 1));
    current = renumbered(intent, formatBillNumber(numbering.prefix, numbering.financialYear, number));
  }
  throw new StorageError(MSG_NO_FREE_NUMBER);
}

function lineIds(snapshot: Pick<DraftBillSnapshot, "cart"> | null | undefined): string {
  return (snapshot?.cart ?? []).map((line) => String(line?.lineId ?? "")).join("\n");
}

/**
 * Finishes checkouts that a crash interrupted, for the operational scope. Run
 * once at start, before the drafts are restored. Returns how many notes it acted on.
 */
export function recoverInterruptedCheckouts(store: DesktopLocalStore): Promise<number> {
  const scope = store.activeOperationalScope;
  if (!scope) return Promise.resolve(0);
  return store.runAsOneTask(async (direct) => {
    const intents = await loadIntents(store, scope);
    let handled = 0;
    for (const intent of intents) {
      const queued = (await store.loadCompletedSales(scope)).find(
        (record) => record.payload?.localTransactionId === intent.localTransactionId,
      );
      const drafts = (await store.loadDrafts()).drafts.filter((draft) => draft.draftKey === intent.draftKey);
      const draft = drafts[drafts.length - 1];
      // The tab still holds this very bill, unfinished: the crash came mid-commit.
      const unfinishedCopy = draft !== undefined && !draft.payload?.checkoutSummary && lineIds(draft.payload) === lineIds(intent.snapshot);
      let saleRef = queued?.saleRef ?? null;
      let bill = intent;
      if (!queued && (draft === undefined || unfinishedCopy)) ({ saleRef, intent: bill } = await requeue(direct, intent));
      if (saleRef !== null && (draft === undefined || unfinishedCopy)) {
        const finished = withSaleRef(bill.snapshot, saleRef);
        await direct.saveDraft(intent.draftKey, finished, finished.cart.length);
      }
      await deleteIntent(store, scope, intent.localTransactionId);
      handled += 1;
    }
    return handled;
  });
}

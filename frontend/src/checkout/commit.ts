// Storing a finished bill: the queued sale and the tab's finished draft are
// written as one task of the store's serial queue, behind a write-ahead note.
// A crash between the two writes is completed at the next start from that note,
// so a queued bill never comes back as an editable draft, and a bill whose note
// was written is never lost.
import type { CompletedSale, DraftBillSnapshot } from "../state/types";
import { BROWSER_KEYS } from "../store/browserStorage";
import type { DesktopLocalStore } from "../store/localStore";
import { UPSERT_META_SQL } from "../store/schema";

export interface CheckoutIntent {
  localTransactionId: string;
  draftKey: string;
  snapshot: DraftBillSnapshot;
  sale: CompletedSale;
  writtenAt: string;
}

export interface CommitResult {
  /** The reference the sale is queued under (a taken offline reference gets a suffix). */
  saleRef: string;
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

const INTENT_PREFIX = "checkout-intent:";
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
  await db.execute(UPSERT_META_SQL, [`${INTENT_PREFIX}${intent.localTransactionId}:${scope}`, JSON.stringify(intent), intent.writtenAt]);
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
  await db.execute("DELETE FROM app_meta WHERE key = $1", [`${INTENT_PREFIX}${transactionId}:${scope}`]);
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
  const rows = await db.select<{ key: unknown; value: unknown }>(
    "SELECT key, value FROM app_meta WHERE substr(key, 1, length($1)) = $1 ORDER BY updated_at ASC",
    [INTENT_PREFIX],
  );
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
 * Queues the sale and writes the finished draft of its tab in one task of the
 * serial queue. Throws CheckoutCommitError when the sale was not queued.
 */
export function commitCheckout(
  store: DesktopLocalStore,
  draftKey: string,
  sale: CompletedSale,
  snapshot: DraftBillSnapshot,
): Promise<CommitResult> {
  return store.runAsOneTask(async (direct) => {
    const scope = store.requireOperationalScope();
    const intent: CheckoutIntent = {
      localTransactionId: sale.localTransactionId,
      draftKey,
      snapshot,
      sale,
      writtenAt: new Date().toISOString(),
    };
    try {
      await writeIntent(store, scope, intent);
    } catch (error) {
      throw new CheckoutCommitError(error, true);
    }
    let saleRef: string;
    try {
      saleRef = await direct.queueCompletedSale(sale);
    } catch (error) {
      throw new CheckoutCommitError(error, await tryDeleteIntent(store, scope, sale.localTransactionId));
    }
    const stored = saleRef === sale.reference ? sale : { ...sale, reference: saleRef };
    const finished = withSaleRef(snapshot, saleRef);
    let draftSaved = true;
    try {
      await direct.saveDraft(draftKey, finished, finished.cart.length);
    } catch (error) {
      // The sale is queued; the note stays so the next start finishes the draft.
      console.error("Desktop checkout draft could not be saved", error);
      draftSaved = false;
    }
    if (draftSaved) await tryDeleteIntent(store, scope, sale.localTransactionId);
    return { saleRef, sale: stored, snapshot: finished, draftSaved };
  });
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
      if (!queued && (draft === undefined || unfinishedCopy)) saleRef = await direct.queueCompletedSale(intent.sale);
      if (saleRef !== null && (draft === undefined || unfinishedCopy)) {
        const finished = withSaleRef(intent.snapshot, saleRef);
        await direct.saveDraft(intent.draftKey, finished, finished.cart.length);
      }
      await deleteIntent(store, scope, intent.localTransactionId);
      handled += 1;
    }
    return handled;
  });
}

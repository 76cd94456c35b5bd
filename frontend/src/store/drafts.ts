// Saved bill tabs of the operational scope and the id of the active tab.
import type { DraftBillSnapshot } from "../state/types";
import { BROWSER_KEYS, hasLocalStorage, readText, removeText, writeJson, writeText } from "./browserStorage";
import type { DesktopLocalStore } from "./localStore";
import { type DraftRecord, type LoadedDrafts, nowIso } from "./records";
import { META_VALUE_SQL, type StoreRead, UPSERT_META_SQL } from "./schema";

const ACTIVE_DRAFT_META = "active-draft-key";
const DRAFT_ORDER_META = "draft-order";

interface DraftRow {
  draft_key: unknown;
  line_count: unknown;
  payload_json: unknown;
  updated_at: unknown;
}

function toLineCount(value: unknown): number {
  const count = Number(value);
  return Number.isFinite(count) ? count : 0;
}

/** What loading a scope's drafts reads: the drafts, the active tab's key and the tab order. */
export function draftReads(scope: string): [StoreRead, StoreRead, StoreRead] {
  return [
    {
      query: "SELECT draft_key, line_count, payload_json, updated_at FROM scoped_draft_bills WHERE scope = $1 ORDER BY updated_at ASC",
      values: [scope],
      tables: ["scoped_draft_bills"],
    },
    { query: META_VALUE_SQL, values: [`${ACTIVE_DRAFT_META}:${scope}`], tables: ["app_meta"] },
    { query: META_VALUE_SQL, values: [`${DRAFT_ORDER_META}:${scope}`], tables: ["app_meta"] },
  ];
}

export async function loadDrafts(store: DesktopLocalStore): Promise<LoadedDrafts> {
  const scope = store.activeOperationalScope;
  if (!scope) return { activeDraftKey: null, drafts: [] };
  const db = await store.getDb();
  if (!db) return loadBrowserDrafts(store);
  // The three reads go out together; the host answers them in this order.
  const [draftsRead, activeRead, orderRead] = draftReads(scope);
  const [rows, meta, order] = await Promise.all([
    db.select<DraftRow>(draftsRead.query, draftsRead.values),
    db.select<{ value: unknown }>(activeRead.query, activeRead.values),
    db.select<{ value: unknown }>(orderRead.query, orderRead.values),
  ]);
  const drafts: DraftRecord[] = [];
  for (const row of rows) {
    try {
      drafts.push({
        draftKey: String(row.draft_key),
        lineCount: toLineCount(row.line_count),
        payload: JSON.parse(String(row.payload_json)) as DraftBillSnapshot,
        updatedAt: String(row.updated_at),
      });
    } catch (error) {
      console.error("Failed to parse persisted draft row", error);
    }
  }
  const active = meta[0]?.value;
  return withTabOrder({ activeDraftKey: typeof active === "string" ? active : null, drafts }, order[0]?.value ?? null);
}

/** A stored tab order that cannot be read is ignored: the drafts still come back. */
function withTabOrder(loaded: LoadedDrafts, text: unknown): LoadedDrafts {
  if (typeof text !== "string") return loaded;
  try {
    const keys: unknown = JSON.parse(text);
    if (Array.isArray(keys)) return { ...loaded, tabOrder: keys.filter((key): key is string => typeof key === "string") };
  } catch (error) {
    console.error("Failed to parse the stored bill tab order", error);
  }
  return loaded;
}

function loadBrowserDrafts(store: DesktopLocalStore): LoadedDrafts {
  const listKey = store.scopedStorageKey(BROWSER_KEYS.drafts);
  const activeKey = store.scopedStorageKey(BROWSER_KEYS.activeDraftKey);
  if (!hasLocalStorage() || !listKey || !activeKey) return { activeDraftKey: null, drafts: [] };
  try {
    const text = readText(listKey);
    const parsed: unknown = text === null ? [] : JSON.parse(text);
    const orderKey = store.scopedStorageKey(BROWSER_KEYS.draftOrder);
    return withTabOrder(
      { activeDraftKey: readText(activeKey), drafts: Array.isArray(parsed) ? (parsed as DraftRecord[]) : [] },
      orderKey ? readText(orderKey) : null,
    );
  } catch (error) {
    console.error("Failed to load local draft fallback", error);
    return { activeDraftKey: null, drafts: [] };
  }
}

function readBrowserDraftList(key: string): DraftRecord[] {
  const text = readText(key);
  if (text === null) return [];
  const parsed: unknown = JSON.parse(text);
  return Array.isArray(parsed) ? (parsed as DraftRecord[]) : [];
}

export async function saveDraft(
  store: DesktopLocalStore,
  draftKey: string,
  snapshot: DraftBillSnapshot,
  lineCount: number,
): Promise<void> {
  const scope = store.requireOperationalScope();
  const updatedAt = nowIso();
  const payloadJson = JSON.stringify(snapshot);
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.drafts, scope) as string;
    const record: DraftRecord = { draftKey, lineCount, payload: snapshot, updatedAt };
    const list = safeDraftList(key).filter((draft) => draft.draftKey !== draftKey);
    list.push(record);
    writeJson(key, list);
    return;
  }
  await store.runSerialized(() =>
    db.execute(
      "INSERT INTO scoped_draft_bills (scope, draft_key, line_count, payload_json, updated_at) " +
        "VALUES ($1, $2, $3, $4, $5) ON CONFLICT(scope, draft_key) DO UPDATE SET " +
        "line_count = excluded.line_count, payload_json = excluded.payload_json, updated_at = excluded.updated_at",
      [scope, draftKey, lineCount, payloadJson, updatedAt],
    ),
  );
}

// An unreadable stored list is replaced rather than blocking every later save.
function safeDraftList(key: string): DraftRecord[] {
  try {
    return readBrowserDraftList(key);
  } catch (error) {
    console.error("Failed to load local draft fallback", error);
    return [];
  }
}

export async function removeDraft(store: DesktopLocalStore, draftKey: string): Promise<void> {
  const scope = store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.drafts, scope) as string;
    const activeKey = store.scopedStorageKey(BROWSER_KEYS.activeDraftKey, scope) as string;
    writeJson(key, safeDraftList(key).filter((draft) => draft.draftKey !== draftKey));
    if (readText(activeKey) === draftKey) removeText(activeKey);
    return;
  }
  await store.runSerialized(() =>
    db.execute("DELETE FROM scoped_draft_bills WHERE scope = $1 AND draft_key = $2", [scope, draftKey]),
  );
}

export async function setActiveDraftKey(store: DesktopLocalStore, draftKey: string | null): Promise<void> {
  const scope = store.requireOperationalScope();
  const db = await store.getDb();
  if (!db) {
    const key = store.scopedStorageKey(BROWSER_KEYS.activeDraftKey, scope) as string;
    if (draftKey === null) removeText(key);
    else writeText(key, draftKey);
    return;
  }
  const metaKey = `${ACTIVE_DRAFT_META}:${scope}`;
  await store.runSerialized(() =>
    draftKey === null
      ? db.execute("DELETE FROM app_meta WHERE key = $1", [metaKey])
      : db.execute(UPSERT_META_SQL, [metaKey, draftKey, nowIso()]),
  );
}

/** Remembers the order of the bill tabs, which the drafts' save times do not keep. */
export async function setDraftOrder(store: DesktopLocalStore, draftKeys: readonly string[]): Promise<void> {
  const scope = store.requireOperationalScope();
  const text = JSON.stringify([...draftKeys]);
  const db = await store.getDb();
  if (!db) {
    writeText(store.scopedStorageKey(BROWSER_KEYS.draftOrder, scope) as string, text);
    return;
  }
  await store.runSerialized(() => db.execute(UPSERT_META_SQL, [`${DRAFT_ORDER_META}:${scope}`, text, nowIso()]));
}

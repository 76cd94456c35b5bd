// IndexedDB helpers of the browser preview. Each call opens the database, does
// one request and closes it again whatever happens.

const DB_NAME = "talvex-desktop-cache-v1";
const DB_VERSION = 1;
const STORE_NAME = "key-value";

function indexedDbFactory(): IDBFactory | null {
  if (typeof window !== "undefined" && window.indexedDB) return window.indexedDB;
  if (typeof indexedDB !== "undefined" && indexedDB) return indexedDB;
  return null;
}

function orError(error: unknown, fallback: string): Error {
  return error instanceof Error ? error : new Error(fallback);
}

export function openBrowserCache(): Promise<IDBDatabase | null> {
  const factory = indexedDbFactory();
  if (!factory) return Promise.resolve(null);
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(DB_NAME, DB_VERSION);
    } catch (error) {
      reject(orError(error, "Unable to open browser cache."));
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE_NAME)) db.createObjectStore(STORE_NAME);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(orError(request.error, "Unable to open browser cache."));
    request.onblocked = () => reject(new Error("Unable to open browser cache."));
  });
}

async function withStore<T>(
  db: IDBDatabase,
  mode: IDBTransactionMode,
  body: (store: IDBObjectStore, tx: IDBTransaction) => Promise<T>,
): Promise<T> {
  try {
    const tx = db.transaction(STORE_NAME, mode);
    return await body(tx.objectStore(STORE_NAME), tx);
  } finally {
    db.close();
  }
}

export async function readBrowserCache<T = unknown>(key: string): Promise<T | null> {
  const db = await openBrowserCache();
  if (!db) return null;
  return withStore(db, "readonly", (store) =>
    new Promise<T | null>((resolve, reject) => {
      const request = store.get(key);
      request.onsuccess = () => resolve(request.result === undefined ? null : (request.result as T));
      request.onerror = () => reject(orError(request.error, "Unable to read browser cache."));
    }),
  );
}

function finishWrite(
  tx: IDBTransaction,
  request: IDBRequest,
  failed: string,
  aborted: string,
): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(orError(tx.error ?? request.error, failed));
    tx.onabort = () => reject(orError(tx.error, aborted));
  });
}

export async function writeBrowserCache(key: string, value: unknown): Promise<void> {
  const db = await openBrowserCache();
  if (!db) throw new Error("IndexedDB is unavailable for the browser catalog cache.");
  await withStore(db, "readwrite", (store, tx) =>
    finishWrite(tx, store.put(value, key), "Unable to write browser cache.", "Browser cache write was aborted."),
  );
}

export async function deleteBrowserCache(key: string): Promise<void> {
  const db = await openBrowserCache();
  if (!db) return;
  await withStore(db, "readwrite", (store, tx) =>
    finishWrite(tx, store.delete(key), "Unable to clear browser cache.", "Browser cache clear was aborted."),
  );
}

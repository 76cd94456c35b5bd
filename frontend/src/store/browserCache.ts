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

/** The requests of one IndexedDB transaction; writes are only queued and land when it completes. */
export interface BrowserCacheTx {
  get<T = unknown>(key: IDBValidKey): Promise<T | null>;
  put(key: IDBValidKey, value: unknown): void;
  delete(key: IDBValidKey): void;
}

const UNAVAILABLE = "IndexedDB is unavailable for the browser catalog cache.";

// Without IndexedDB reads give nothing and the first write fails, as the single-request helpers do.
const noCache: BrowserCacheTx = {
  get: async () => null,
  put: () => {
    throw new Error(UNAVAILABLE);
  },
  delete: () => undefined,
};

/**
 * Runs `body` in one transaction over the key-value store: everything it
 * writes lands together or not at all. When `body` fails the transaction is
 * aborted and its error is passed on.
 */
export async function withBrowserCacheTx<T>(
  mode: IDBTransactionMode,
  body: (tx: BrowserCacheTx) => Promise<T> | T,
): Promise<T> {
  const db = await openBrowserCache();
  if (!db) return body(noCache);
  try {
    const tx = db.transaction(STORE_NAME, mode);
    const store = tx.objectStore(STORE_NAME);
    const done = new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(orError(tx.error, "Unable to write browser cache."));
      tx.onabort = () => reject(orError(tx.error, "Browser cache write was aborted."));
    });
    // A failed request also fails the transaction; `done` reports that, so the request's own rejection may go unheard.
    done.catch(() => undefined);
    const handle: BrowserCacheTx = {
      get: <V>(key: IDBValidKey) =>
        new Promise<V | null>((resolve, reject) => {
          const request = store.get(key);
          request.onsuccess = () => resolve(request.result === undefined ? null : (request.result as V));
          request.onerror = () => reject(orError(request.error, "Unable to read browser cache."));
        }),
      put: (key, value) => void store.put(value, key),
      delete: (key) => void store.delete(key),
    };
    let result: T;
    try {
      result = await body(handle);
    } catch (error) {
      try {
        tx.abort();
      } catch {
        // Already finished or aborted.
      }
      await done.catch(() => undefined);
      throw error;
    }
    await done;
    return result;
  } finally {
    db.close();
  }
}

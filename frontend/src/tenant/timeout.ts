// Waiting on work that may never answer: a bridge command, a storage request.

/**
 * Settles as `work` does, or fails with `failure` once `ms` have passed. The
 * work itself is not stopped: whatever it still delivers is ignored here.
 */
export function withTimeout<T>(work: Promise<T> | T, ms: number, failure: string | (() => Error)): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(typeof failure === "string" ? new Error(failure) : failure()), ms);
  });
  return Promise.race([Promise.resolve(work), timeout]).finally(() => {
    if (timer !== null) clearTimeout(timer);
  });
}

/** How long start-up waits for one call to the local store; above the database's own 15 s wait for a lock. */
export const LOCAL_STORE_START_TIMEOUT_MS = 20_000;

export const MSG_LOCAL_STORE_START_TIMEOUT =
  "The local database on this computer did not answer in time, so the register could not start. Nothing stored was changed. Close any other Talvex Desktop POS window, then try again.";

/** The local store did not answer a start-up call in time. */
export class LocalStoreTimeoutError extends Error {
  constructor() {
    super(MSG_LOCAL_STORE_START_TIMEOUT);
    this.name = "LocalStoreTimeoutError";
  }
}

/** A start-up call to the local store, failing with `LocalStoreTimeoutError` when it does not answer in time. */
export function localStoreAtStart<T>(work: Promise<T> | T, ms = LOCAL_STORE_START_TIMEOUT_MS): Promise<T> {
  return withTimeout(work, ms, () => new LocalStoreTimeoutError());
}

export const MSG_LOCAL_STORE_READ_TIMEOUT =
  "The local database on this computer did not answer in time. Try again; if it keeps happening, close any other Talvex Desktop POS window.";

/** A list or detail read from the local store did not answer in time. */
export class LocalStoreReadTimeoutError extends Error {
  constructor() {
    super(MSG_LOCAL_STORE_READ_TIMEOUT);
    this.name = "LocalStoreReadTimeoutError";
  }
}

/** A list or detail read from the local store that gives up after the same wait as start-up. */
export function localStoreRead<T>(work: Promise<T> | T, ms = LOCAL_STORE_START_TIMEOUT_MS): Promise<T> {
  return withTimeout(work, ms, () => new LocalStoreReadTimeoutError());
}

export function isLocalStoreReadTimeout(error: unknown): error is LocalStoreReadTimeoutError {
  return error instanceof LocalStoreReadTimeoutError;
}

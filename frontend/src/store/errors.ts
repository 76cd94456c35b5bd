// Failures of local storage reach callers as Error objects whose message is a
// sentence a cashier can read; the underlying text is kept after ": ".

export class StorageError extends Error {
  override readonly name = "StorageError";
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
  }
}

/** The readable text of whatever a storage layer threw. */
export function errorText(error: unknown): string {
  if (error instanceof Error && error.message.trim()) return error.message.trim();
  if (typeof error === "string" && error.trim()) return error.trim();
  try {
    const json = JSON.stringify(error);
    if (json && json !== "{}") return json;
  } catch {
    // fall through
  }
  return "Unknown local storage error";
}

/** Wraps a low-level failure as "sentence: underlying text". */
export function wrapStorageError(sentence: string, error: unknown): StorageError {
  return new StorageError(`${sentence}: ${errorText(error)}`, { cause: error });
}

/** Keeps an Error as it is and turns any other rejection value into an Error with its text. */
export function asError(error: unknown): Error {
  return error instanceof Error ? error : new StorageError(errorText(error), { cause: error });
}

export const MSG_SCOPE_REQUIRED = "A tenant and store must be selected before saving desktop operational data.";
export const MSG_DB_WRITE = "Unable to save to the local database";
export const MSG_DB_READ = "Unable to read the local database";
export const MSG_DB_OPEN = "Unable to open the local database";
export const MSG_BROWSER_WRITE = "Unable to save to browser storage";
export const MSG_BROWSER_UNAVAILABLE = "Browser storage is unavailable, so this change was not saved.";

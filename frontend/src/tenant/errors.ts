// The tenant client's one error type and the tests every subsystem makes on it.

export const MSG_REQUEST_FAILED = "The desktop tenant request failed.";
export const MSG_LOGIN_NO_TOKEN = "Desktop login completed, but no access token was returned.";
export const MSG_INVALID_BOOTSTRAP_PAGE = "The server returned an invalid master-data bootstrap page.";
export const MSG_INVALID_CHANGES = "The server returned invalid incremental master data.";
export const MSG_INVALID_INVOICE_LIST = "The server sent an invoice list the desktop app cannot read.";
export const MSG_INVALID_INVOICE = "The server sent an invoice the desktop app cannot read.";
export const MSG_INVALID_CUSTOMER = "The server sent a customer the desktop app cannot read.";
export const MSG_INVALID_DOCTOR = "The server sent a doctor the desktop app cannot read.";
export const MSG_INVALID_CONTEXT = "The server sent an incomplete answer about this register.";
export const MSG_INVALID_RETURN_LIST = "The server sent a sales return list the desktop app cannot read.";
export const MSG_INVALID_RETURN_PREVIEW = "The server sent a sales return preview the desktop app cannot read.";
/** Carried with status 200: the server accepted the return, so it is recorded. */
export const MSG_UNREADABLE_RETURN_ANSWER = "The server recorded the sales return, but its answer could not be read.";
export const MSG_VAULT_TIMEOUT = "Windows secure session storage did not respond in time.";

export function timeoutMessage(timeoutMs: number): string {
  const seconds = Math.max(1, Math.ceil(timeoutMs / 1000));
  return `The server did not respond within ${seconds} seconds. Check the connection and try again.`;
}

/** The code on the client's own time-out error, so callers can tell it from a server's 504. */
export const TIMEOUT_CODE = "request_timeout";

export type TenantErrorDetails = Record<string, unknown> | unknown[] | null;

export class DesktopTenantSessionError extends Error {
  readonly status: number;
  readonly details: TenantErrorDetails;

  constructor(message: string, status: number, details: TenantErrorDetails = null) {
    super(message);
    this.name = "DesktopTenantSessionError";
    this.status = status;
    this.details = details;
    Object.setPrototypeOf(this, new.target.prototype);
  }

  /** The server's error code, when its error body carried one. */
  get code(): string | null {
    const d = this.details;
    if (d === null || Array.isArray(d)) return null;
    return typeof d.code === "string" ? d.code : null;
  }
}

/** Also accepts an error of this shape from another copy of the module. */
export function isDesktopTenantSessionError(error: unknown): error is DesktopTenantSessionError {
  return (
    error instanceof DesktopTenantSessionError ||
    (error instanceof Error &&
      error.name === "DesktopTenantSessionError" &&
      typeof (error as { status?: unknown }).status === "number")
  );
}

export function isSessionRejectedError(error: unknown): boolean {
  return isDesktopTenantSessionError(error) && (error.status === 401 || error.status === 403 || error.status === 404);
}

export function isTenantSuspendedError(error: unknown): boolean {
  if (!isDesktopTenantSessionError(error)) return false;
  const d = error.details;
  return d !== null && typeof d === "object" && !Array.isArray(d) && (d as { code?: unknown }).code === "tenant_suspended";
}

/** No answer, the client's own time-out, or a server-side failure (500 and above). */
export function isServerUnreachableError(error: unknown): boolean {
  return !isDesktopTenantSessionError(error) || error.status >= 500;
}

/** The first text of the first non-empty list of texts among the values of `errors`. */
export function firstValidationMessage(errors: unknown): string {
  if (errors === null || typeof errors !== "object" || Array.isArray(errors)) return "";
  for (const value of Object.values(errors as Record<string, unknown>)) {
    if (Array.isArray(value) && value.length > 0 && typeof value[0] === "string") return value[0];
  }
  return "";
}

const nonEmpty = (v: unknown): string => (typeof v === "string" && v.trim() !== "" ? v : "");

/** The user-facing sentence of a refused answer. */
export function errorMessageOf(body: unknown, statusText: string): string {
  const obj = body !== null && typeof body === "object" && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  return (
    (obj && nonEmpty(obj.message)) ||
    (obj && nonEmpty(firstValidationMessage(obj.errors))) ||
    nonEmpty(statusText) ||
    MSG_REQUEST_FAILED
  );
}

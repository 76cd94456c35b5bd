// Tests on errors of the tenant client, by shape, so sync depends on no concrete client class.

export interface TenantErrorLike extends Error {
  status: number;
  details: Record<string, unknown> | null;
}

export function isTenantSessionError(error: unknown): error is TenantErrorLike {
  return (
    error instanceof Error &&
    error.name === "DesktopTenantSessionError" &&
    typeof (error as { status?: unknown }).status === "number"
  );
}

export function isTenantSuspended(error: unknown): boolean {
  if (!isTenantSessionError(error)) return false;
  const details = error.details as { code?: unknown } | null;
  return details !== null && typeof details === "object" && details.code === "tenant_suspended";
}

/** The tenant client gave up waiting (its time-out error carries this code). */
export function isClientTimeout(error: unknown): boolean {
  if (!isTenantSessionError(error) || error.status !== 504) return false;
  const details = error.details as { code?: unknown } | null;
  return details !== null && typeof details === "object" && details.code === "request_timeout";
}

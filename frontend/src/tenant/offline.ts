// The offline-billing allowance, the suspension memo of the running app, and the
// texts that block checkout.
import { isExpiredDate, tenantToday } from "../state/batches";
import type { DesktopRegister } from "../state/types";
import { currentSession, nowMs, type TenantApp } from "./app";
import {
  clearStoredSuspensionMemo as clearMemo,
  readStoredSuspensionMemo as readMemo,
  writeStoredSuspensionMemo as writeMemo,
  type TenantSuspensionMemo,
} from "./records";

export const DAY_MS = 86_400_000;

export const MSG_OFFLINE_LIMIT = "No internet connection. Offline limit reached. Connect to the network to resume.";
export const MSG_BLOCK_SUSPENDED = "This tenant is suspended. Billing will be available again after the tenant is reactivated.";
export const MSG_BLOCK_SEQUENCE = "The local invoice sequence is unavailable. Reconnect this register before billing.";
export const MSG_BLOCK_OFFLINE_EXPIRED = "Offline billing authorization has expired. Reconnect this register before billing.";
export const MSG_BLOCK_OFFLINE_DISABLED = "Offline billing is disabled for this desktop register.";

/** Length of the allowance in days: at least 1; missing, zero or not a number counts as 1. */
export function offlineAllowanceDays(register: Partial<DesktopRegister> | null | undefined): number {
  const raw = register?.maximum_offline_duration_days as unknown;
  const n = typeof raw === "number" ? raw : typeof raw === "string" && raw.trim() !== "" ? Number(raw) : Number.NaN;
  return Number.isFinite(n) ? Math.max(1, n) : 1;
}

/** Deadline in ms from a verification time, or null when offline billing is off or the time does not parse. */
export function offlineDeadline(register: Partial<DesktopRegister> | null | undefined, verifiedAt: unknown): number | null {
  if (!register || register.offline_billing_allowed !== true) return null;
  const t = typeof verifiedAt === "string" ? Date.parse(verifiedAt) : Number.NaN;
  if (!Number.isFinite(t)) return null;
  return t + offlineAllowanceDays(register) * DAY_MS;
}

export function updateOfflineDeadline(
  app: TenantApp,
  context: { desktop_register?: DesktopRegister | null; server_verified_at?: unknown },
): void {
  const deadline = offlineDeadline(context.desktop_register ?? null, context.server_verified_at);
  app.vars.offlineBillingExpiresAt = deadline === null ? null : new Date(deadline).toISOString();
}

/** The time the allowance is measured at: never earlier than the latest time this register has seen. */
export function allowanceNow(app: TenantApp): number {
  return app.client.registerClock.now(nowMs(app));
}

export function offlineDeadlineMs(app: TenantApp): number | null {
  const text = app.vars.offlineBillingExpiresAt;
  const t = typeof text === "string" ? Date.parse(text) : Number.NaN;
  return Number.isFinite(t) ? t : null;
}

export function currentRegister(app: TenantApp): DesktopRegister | null {
  return app.vars.bootstrapPayload?.desktop_register ?? null;
}

export function isOfflineLimitReached(app: TenantApp): boolean {
  const register = currentRegister(app);
  if (!register || register.offline_billing_allowed !== true) return false;
  const deadline = offlineDeadlineMs(app);
  return deadline === null || allowanceNow(app) > deadline;
}

export function billingBlockerMessage(app: TenantApp): string | null {
  const { state, vars } = app;
  if (state.connection === "suspended") return MSG_BLOCK_SUSPENDED;
  const today = tenantToday(vars.tenantTimeZone, new Date(nowMs(app)));
  const expired = state.cart.find((line) => isExpiredDate(line.expiryDate, today));
  if (expired) {
    const batch = String(expired.batchNo ?? "").trim() || String(expired.batchId ?? "");
    return `Batch ${batch} has expired. Remove it before checkout.`;
  }
  const register = currentRegister(app);
  const prefix = String(register?.invoice_prefix ?? "").trim();
  const year = String(vars.bootstrapPayload?.financial_year ?? "").trim();
  if (register && prefix !== "" && year !== "" && !vars.invoiceSequenceReady) return MSG_BLOCK_SEQUENCE;
  if (state.connection === "offline") {
    if (register?.offline_billing_allowed === true) {
      const deadline = offlineDeadlineMs(app);
      return deadline === null || allowanceNow(app) > deadline ? MSG_BLOCK_OFFLINE_EXPIRED : null;
    }
    return MSG_BLOCK_OFFLINE_DISABLED;
  }
  return null;
}

export function readTenantSuspensionMemo(app: TenantApp): TenantSuspensionMemo | null {
  return readMemo(app.client.browserStorage, currentSession(app));
}

export function rememberTenantSuspension(app: TenantApp, message: string): void {
  writeMemo(app.client.browserStorage, currentSession(app), message);
}

export function clearTenantSuspensionMemo(app: TenantApp): void {
  clearMemo(app.client.browserStorage, currentSession(app));
}

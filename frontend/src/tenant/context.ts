// Taking the server's context of the register into the running point of sale.
import { normalizeStateCode, stateCodeFromGstin } from "../state/gstStates";
import { readTenantSettings } from "../state/settings";
import type { DesktopBootstrapPayload, TenantSettings } from "../state/types";
import type { TenantApp } from "./app";
import type { DesktopStatusResponse } from "./client";
import { updateOfflineDeadline } from "./offline";

export const MSG_SELECT_STORE = "Select a store to continue in Desktop POS.";

const text = (v: unknown): string => (typeof v === "string" ? v.trim() : "");

/** Settings into the state; a missing (or null) settings object changes nothing. */
export function applyTenantSettings(app: TenantApp, settings: TenantSettings | null | undefined): void {
  const read = readTenantSettings(settings);
  if (!read) return;
  Object.assign(app.state, read.state);
  app.vars.tenantTimeZone = read.closure.tenantTimeZone;
  app.vars.cashSessionDailyCloseRequired = read.closure.cashSessionDailyCloseRequired;
  app.vars.cashSessionsEnabled = read.closure.cashSessionsEnabled;
  if (!read.closure.cashSessionsEnabled) app.vars.cashSessionState = null;
  app.hooks.clampOpenBill?.();
}

export function applyTenantContext(app: TenantApp, payload: DesktopBootstrapPayload): void {
  const { state, vars } = app;
  vars.bootstrapPayload = payload;
  vars.activeInvoice = null;
  const domain = text(payload.tenant?.domain);
  if (domain) state.tenantHost = domain;
  state.tenantIndustry = text(payload.tenant?.industry_type) || "pharmacy";
  const userName = text(payload.user?.name);
  if (userName) state.cashierName = userName;
  const selected = payload.selected_store ?? null;
  const firstName = text(payload.stores?.[0]?.name);
  state.storeName = (selected ? text(selected.name) : "") || firstName || "Select Store";
  const supplier = selected ? normalizeStateCode(selected.state) || stateCodeFromGstin(selected.gst_no) : "";
  state.supplierStateCode = supplier;
  if (text(state.placeOfSupply) === "") state.placeOfSupply = supplier;
  applyTenantSettings(app, payload.settings);
  state.notice = selected ? `${payload.user?.name ?? ""} is ready in ${state.storeName}.` : MSG_SELECT_STORE;
}

/** Whether bills may be numbered (or carry offline references) under this context. */
export async function verifyInvoiceSequence(
  app: TenantApp,
  payload: DesktopBootstrapPayload,
  verified: boolean,
): Promise<boolean> {
  const register = payload.desktop_register;
  const prefix = text(register?.invoice_prefix);
  const year = text(payload.financial_year);
  if (!register || prefix === "" || year === "") return true;
  const before = app.vars.invoiceSequenceReady;
  try {
    if (verified) {
      await app.store.reconcileInvoiceSequence(register.id, prefix, year, register.invoice_next_number);
      return true;
    }
    return await app.store.hasInvoiceSequence(register.id, year);
  } catch (error) {
    console.error("Desktop invoice sequence validation failed", error);
    if (before) return true;
    try {
      return await app.store.hasInvoiceSequence(register.id, year);
    } catch {
      return before;
    }
  }
}

/** The context with the status taken over, or null when the server names another store. */
export function mergeDesktopStatus(app: TenantApp, status: DesktopStatusResponse): DesktopBootstrapPayload | null {
  const context = app.vars.bootstrapPayload;
  if (!context || !status) return null;
  const contextStore = context.selected_store ? Number(context.selected_store.id) : null;
  const statusStore = status.selected_store_id === null || status.selected_store_id === undefined ? null : Number(status.selected_store_id);
  if (contextStore !== statusStore) return null;
  const merged: DesktopBootstrapPayload = {
    ...context,
    desktop_register: status.desktop_register,
    server_verified_at: status.server_verified_at,
    auth: status.auth,
  };
  updateOfflineDeadline(app, merged);
  return merged;
}

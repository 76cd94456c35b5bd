// What this subsystem keeps in the page's local storage between runs (never the token,
// except the legacy copy that is only read and then removed).
import type { DesktopBootstrapPayload } from "../state/types";
import { normalizeTenantBaseUrl } from "./baseUrl";
import type { DesktopTenantSession } from "./session";

export const DEVICE_ID_KEY = "talvex.desktop.deviceId.v1";
export const LEGACY_SESSION_KEY = "talvex.desktop.tenantSession.v1";
export const LAST_LOGIN_KEY = "talvex.desktop.tenantLastLogin.v1";
export const APPROVED_BOOTSTRAP_KEY = "talvex.desktop.approvedBootstrap.v1";
export const SUSPENSION_MEMO_KEY = "talvex.desktop.tenantSuspension.v1";

export const MSG_TENANT_SUSPENDED = "This tenant is currently suspended.";

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function defaultStorage(): KeyValueStorage | null {
  try {
    return typeof localStorage !== "undefined" ? localStorage : null;
  } catch {
    return null;
  }
}

export function readItem(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeItem(storage: KeyValueStorage | null, key: string, value: string): boolean {
  try {
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(storage: KeyValueStorage | null, key: string): void {
  try {
    storage?.removeItem(key);
  } catch {
    // Storage that cannot be written leaves nothing to remove.
  }
}

function readJson(storage: KeyValueStorage | null, key: string): unknown {
  const text = readItem(storage, key);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

// ---- Device id ----

function randomHex(length: number): string {
  let out = "";
  while (out.length < length) out += Math.floor(Math.random() * 0x100000000).toString(16).padStart(8, "0");
  return out.slice(0, length);
}

export function newDeviceId(now: number = Date.now()): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === "function") return c.randomUUID().toLowerCase();
  return `talvex-${now}-${randomHex(12)}`;
}

export function readOrCreateDeviceId(storage: KeyValueStorage | null, fallback: { value: string | null }): string {
  const stored = (readItem(storage, DEVICE_ID_KEY) ?? "").trim();
  if (stored !== "") return stored;
  // Without storage the id still holds for the page's lifetime.
  if (fallback.value) return fallback.value;
  const id = newDeviceId();
  fallback.value = id;
  writeItem(storage, DEVICE_ID_KEY, id);
  return id;
}

// ---- Last sign-in ----

export interface DesktopLastLogin {
  baseUrl: string;
  email: string;
}

export function readLastLogin(storage: KeyValueStorage | null): DesktopLastLogin | null {
  const v = readJson(storage, LAST_LOGIN_KEY);
  if (!isObject(v) || typeof v.baseUrl !== "string" || typeof v.email !== "string") return null;
  return { baseUrl: normalizeTenantBaseUrl(v.baseUrl), email: v.email.trim() };
}

export function writeLastLogin(storage: KeyValueStorage | null, login: DesktopLastLogin): DesktopLastLogin {
  const record = { baseUrl: normalizeTenantBaseUrl(login.baseUrl), email: String(login.email ?? "").trim() };
  writeItem(storage, LAST_LOGIN_KEY, JSON.stringify(record));
  return record;
}

// ---- Approved context ----

export interface ApprovedBootstrapSnapshot {
  baseUrl: string;
  deviceId: string;
  verifiedAt: string;
  payload: DesktopBootstrapPayload;
}

/** A context of this device's active register in a selected store. */
export function isApprovedContext(payload: unknown, deviceId: string): payload is DesktopBootstrapPayload {
  if (!isObject(payload) || !isObject(payload.selected_store)) return false;
  const reg = payload.desktop_register;
  return isObject(reg) && reg.status === "active" && reg.device_id === deviceId;
}

export function writeApprovedBootstrap(
  storage: KeyValueStorage | null,
  session: DesktopTenantSession,
  deviceId: string,
  payload: DesktopBootstrapPayload,
): ApprovedBootstrapSnapshot | null {
  const verifiedAt = payload?.server_verified_at;
  if (!isApprovedContext(payload, deviceId) || typeof verifiedAt !== "string" || verifiedAt.trim() === "") return null;
  // The token never goes into this record.
  const { auth: _auth, ...rest } = payload;
  void _auth;
  const snapshot = {
    baseUrl: normalizeTenantBaseUrl(session.baseUrl),
    deviceId,
    verifiedAt,
    payload: rest as DesktopBootstrapPayload,
  };
  writeItem(storage, APPROVED_BOOTSTRAP_KEY, JSON.stringify(snapshot));
  return snapshot;
}

export function readApprovedBootstrap(
  storage: KeyValueStorage | null,
  session: DesktopTenantSession,
  deviceId: string,
): ApprovedBootstrapSnapshot | null {
  return parseApprovedBootstrap(readItem(storage, APPROVED_BOOTSTRAP_KEY), session, deviceId);
}

/** The stored snapshot text, when it belongs to this session's server and this device. */
export function parseApprovedBootstrap(
  text: string | null,
  session: DesktopTenantSession,
  deviceId: string,
): ApprovedBootstrapSnapshot | null {
  let v: unknown = null;
  try {
    v = text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    v = null;
  }
  if (!isObject(v)) return null;
  if (v.baseUrl !== normalizeTenantBaseUrl(session.baseUrl) || v.deviceId !== deviceId) return null;
  if (typeof v.verifiedAt !== "string" || !isApprovedContext(v.payload, deviceId)) return null;
  return { baseUrl: v.baseUrl, deviceId, verifiedAt: v.verifiedAt, payload: v.payload };
}

// ---- Suspension memo ----

export interface TenantSuspensionMemo {
  baseUrl: string;
  message: string;
}

export function readStoredSuspensionMemo(
  storage: KeyValueStorage | null,
  session: DesktopTenantSession | null,
): TenantSuspensionMemo | null {
  if (!session) return null;
  const v = readJson(storage, SUSPENSION_MEMO_KEY);
  if (!isObject(v) || typeof v.baseUrl !== "string") return null;
  if (normalizeTenantBaseUrl(v.baseUrl) !== normalizeTenantBaseUrl(session.baseUrl)) return null;
  const message = typeof v.message === "string" && v.message.trim() !== "" ? v.message : MSG_TENANT_SUSPENDED;
  return { baseUrl: v.baseUrl, message };
}

export function writeStoredSuspensionMemo(
  storage: KeyValueStorage | null,
  session: DesktopTenantSession | null,
  message: string,
): void {
  if (!session) return;
  writeItem(storage, SUSPENSION_MEMO_KEY, JSON.stringify({ baseUrl: normalizeTenantBaseUrl(session.baseUrl), message }));
}

export function clearStoredSuspensionMemo(storage: KeyValueStorage | null, session: DesktopTenantSession | null): void {
  if (!session) return;
  if (readStoredSuspensionMemo(storage, session)) removeItem(storage, SUSPENSION_MEMO_KEY);
}

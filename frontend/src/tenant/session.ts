// The signed-in session and its stored text.
import { normalizeTenantBaseUrl } from "./baseUrl";

export interface DesktopTenantSession {
  baseUrl: string;
  token: string;
}

/** Exactly `baseUrl` then `token`, compact, normalised and trimmed at the time of writing. */
export function sessionText(session: DesktopTenantSession): string {
  return JSON.stringify({ baseUrl: normalizeTenantBaseUrl(session.baseUrl), token: String(session.token).trim() });
}

export function parseSessionText(text: unknown): DesktopTenantSession | null {
  if (typeof text !== "string" || text === "") return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { baseUrl, token } = value as { baseUrl?: unknown; token?: unknown };
  if (typeof baseUrl !== "string" || typeof token !== "string") return null;
  return { baseUrl: normalizeTenantBaseUrl(baseUrl), token: token.trim() };
}

/** Narrows the loosely typed closure variable. */
export function asSession(value: unknown): DesktopTenantSession | null {
  if (value === null || typeof value !== "object") return null;
  const { baseUrl, token } = value as { baseUrl?: unknown; token?: unknown };
  return typeof baseUrl === "string" && typeof token === "string" ? { baseUrl, token } : null;
}

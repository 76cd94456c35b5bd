// The tenant base URL as the register uses it: trimmed, no trailing "/", with a scheme.

/** Wildcard-DNS development domain: every name under it resolves to this machine. */
export const DEVELOPMENT_DOMAIN = "lvh.me";

/** The sign-in form's base URL when no earlier sign-in is stored. */
export const DEFAULT_DEVELOPMENT_BASE_URL = "http://localhost:8787";

const TYPED_SCHEME = /^https?:\/\//i;

function isLoopbackIpv4(host: string): boolean {
  const parts = host.split(".");
  return parts.length === 4 && parts[0] === "127" && parts.every((p) => /^\d{1,3}$/.test(p) && Number(p) <= 255);
}

/** True for hosts that are this machine or the development domain, judged on the parsed host name. */
export function isLocalDevelopmentHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/\.$/, "");
  if (host === "localhost" || host.endsWith(".localhost")) return true;
  if (host === "[::1]" || host === "::1") return true;
  if (isLoopbackIpv4(host)) return true;
  return host === DEVELOPMENT_DOMAIN || host.endsWith(`.${DEVELOPMENT_DOMAIN}`);
}

function hostOf(text: string): string | null {
  try {
    return new URL(`http://${text}`).hostname;
  } catch {
    return null;
  }
}

/**
 * Normalises what the cashier typed. A scheme typed by the user is kept; otherwise
 * plain HTTP is used only when the text's host really is a local development host
 * (so "shop.example.com/localhost" still gets HTTPS).
 */
export function normalizeTenantBaseUrl(input: unknown): string {
  const text = String(input ?? "").trim().replace(/\/+$/, "");
  if (text === "") return "";
  if (TYPED_SCHEME.test(text)) return text;
  const host = hostOf(text);
  return host !== null && isLocalDevelopmentHost(host) ? `http://${text}` : `https://${text}`;
}

/** Base URL + path + form-encoded query in the given order (entries with undefined values left out). */
export function buildTenantUrl(
  baseUrl: string,
  path: string,
  query: Array<[string, string | number | undefined | null]> = [],
): string {
  const params = new URLSearchParams();
  for (const [key, value] of query) {
    if (value === undefined || value === null) continue;
    params.append(key, String(value));
  }
  const qs = params.toString();
  return `${normalizeTenantBaseUrl(baseUrl)}${path}${qs ? `?${qs}` : ""}`;
}

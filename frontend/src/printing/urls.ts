// Addresses of server documents: the web forms the server hands out and the
// desktop forms the register fetches.

export type DocumentKind = "print" | "pdf";

function trimBase(baseUrl: string | null | undefined): string {
  return typeof baseUrl === "string" ? baseUrl.trim().replace(/\/+$/, "") : "";
}

/** An absolute http(s) address unchanged; a path under the tenant base URL; nothing when signed out. */
export function resolveTenantUrl(path: string, baseUrl: string | null | undefined): string | null {
  const text = String(path ?? "");
  if (/^https?:\/\//i.test(text)) return text;
  const base = trimBase(baseUrl);
  if (base === "") return null;
  return base + (text.startsWith("/") ? text : `/${text}`);
}

function positiveId(id: unknown): number | null {
  if (id === null || id === undefined || id === "") return null;
  const n = Number(id);
  return Number.isFinite(n) && n > 0 ? n : null;
}

export function postedInvoicePrintUrl(id: unknown, baseUrl: string | null | undefined): string | null {
  const n = positiveId(id);
  return n === null ? null : resolveTenantUrl(`/sales/${n}/invoice?print=1`, baseUrl);
}

export function postedInvoicePdfUrl(id: unknown, baseUrl: string | null | undefined): string | null {
  const n = positiveId(id);
  return n === null ? null : resolveTenantUrl(`/sales/${n}/invoice/pdf`, baseUrl);
}

/** The desktop document path for a web document URL, under the tenant base URL; else nothing. */
export function desktopDocumentUrl(
  url: string,
  kind: DocumentKind,
  baseUrl: string | null | undefined,
  pageUrl: string,
): string | null {
  let parsed: URL;
  try {
    const base = trimBase(baseUrl);
    parsed = new URL(String(url ?? ""), base !== "" ? `${base}/` : pageUrl);
  } catch {
    return null;
  }
  const s = parsed.pathname.split("/").filter((seg) => seg !== "");
  if (s[0] === "dashboard") s.shift();
  const digits = (v: string | undefined) => v !== undefined && /^\d+$/.test(v);
  let path: string | null = null;
  if (s[0] === "desktop" && s[1] === "sales-returns" && digits(s[2])) path = `/desktop/sales-returns/${s[2]}/${kind}`;
  else if (s[0] === "desktop" && s[1] === "invoices" && digits(s[2])) path = `/desktop/invoices/${s[2]}/${kind}`;
  else if (s[0] === "sales" && digits(s[1]) && s[2] === "invoice") path = `/desktop/invoices/${s[1]}/${kind}`;
  else if (s[0] === "sales-returns" && digits(s[1]) && s[2] === "invoice") path = `/desktop/sales-returns/${s[1]}/${kind}`;
  return path === null ? null : resolveTenantUrl(path, baseUrl);
}

/** The URL with print=1, embedded=1 and _print=<now> set. */
export function embeddedPrintUrl(url: string, pageUrl: string, now: number = Date.now()): string {
  const parsed = new URL(String(url ?? ""), pageUrl);
  parsed.searchParams.set("print", "1");
  parsed.searchParams.set("embedded", "1");
  parsed.searchParams.set("_print", String(now));
  return parsed.toString();
}

/** The origin of a URL, or nothing for one that does not parse. */
export function originOf(url: string | null | undefined): string | null {
  try {
    return url ? new URL(url).origin : null;
  } catch {
    return null;
  }
}

/** True when the address lies on the signed-in tenant's own origin (the only place the token may go). */
export function isTenantOrigin(url: string, baseUrl: string | null | undefined): boolean {
  const tenant = originOf(trimBase(baseUrl));
  return tenant !== null && tenant !== "null" && originOf(url) === tenant;
}

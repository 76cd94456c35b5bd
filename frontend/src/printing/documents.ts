// Request headers, error texts, file names and the small rewrites a fetched
// server document gets before it is printed or previewed.

export const DOCUMENT_ACCEPT = "text/html,application/pdf,application/json;q=0.9,*/*;q=0.8";

/** Authorization and Accept for a document request; nothing without a token. */
export function documentRequestHeaders(token: string | null | undefined): Record<string, string> | null {
  const t = typeof token === "string" ? token.trim() : "";
  if (t === "") return null;
  return { Authorization: `Bearer ${t}`, Accept: DOCUMENT_ACCEPT };
}

/** The server's JSON `message`, else the body text, else the fallback. */
export async function documentErrorMessage(response: Response, fallback: string): Promise<string> {
  try {
    if ((response.headers.get("Content-Type") ?? "").includes("application/json")) {
      const body: unknown = await response.json();
      const message = body && typeof body === "object" ? (body as Record<string, unknown>).message : undefined;
      return typeof message === "string" && message.trim() !== "" ? message.trim() : fallback;
    }
    const text = (await response.text()).trim();
    return text === "" ? fallback : text;
  } catch {
    return fallback;
  }
}

/** The last non-empty path segment of the URL, else "invoice.pdf". */
export function fileNameFromUrl(url: string): string {
  let path = String(url ?? "");
  try {
    path = new URL(path, "http://document.invalid/").pathname;
  } catch {
    path = path.split(/[?#]/)[0];
  }
  const segments = path.split("/").filter((s) => s.trim() !== "");
  if (segments.length === 0) return "invoice.pdf";
  const last = segments[segments.length - 1];
  try {
    return decodeURIComponent(last).trim() || "invoice.pdf";
  } catch {
    return last.trim();
  }
}

/** File name from Content-Disposition: filename* (UTF-8''), else filename, else from the URL. */
export function downloadFileName(contentDisposition: string | null | undefined, url: string): string {
  const header = String(contentDisposition ?? "");
  const star = /filename\*\s*=\s*UTF-8''([^;]*)/i.exec(header);
  if (star) {
    const raw = star[1].trim();
    let decoded = raw;
    try {
      decoded = decodeURIComponent(raw).trim();
    } catch {
      decoded = raw;
    }
    if (decoded !== "") return decoded;
  }
  const plain = /(?:^|;)\s*filename\s*=\s*"?([^\\";]*)/i.exec(header);
  if (plain && plain[1].trim() !== "") return plain[1].trim();
  return fileNameFromUrl(url);
}

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** Puts a base element for the tenant server into the document, unless it has one. */
export function withTenantBaseHref(html: string, baseUrl: string | null | undefined): string {
  const base = typeof baseUrl === "string" ? baseUrl.trim().replace(/\/+$/, "/") : "";
  if (base === "" || /<base\s/i.test(html)) return html;
  const tag = `<base href="${escapeAttribute(base)}">`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (!head) return tag + html;
  const at = head.index + head[0].length;
  return html.slice(0, at) + tag + html.slice(at);
}

const PRINT_GREY = "<style>@media print{html{filter:grayscale(1)!important}}</style>";
const SCREEN_GREY = "<style>html{filter:grayscale(1)!important}</style>";

function beforeHead(html: string, styles: string): string {
  const at = html.indexOf("</head>");
  return at < 0 ? html : html.slice(0, at) + styles + html.slice(at);
}

export function applyPrintColorMode(html: string, color: boolean): string {
  return color ? html : beforeHead(html, PRINT_GREY);
}

export function applyPreviewColorMode(html: string, color: boolean): string {
  return color ? html : beforeHead(html, PRINT_GREY + SCREEN_GREY);
}

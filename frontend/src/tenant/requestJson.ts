// One JSON request to the tenant server: time-out, error type, and the two page-wide verdicts.
import { DesktopTenantSessionError, errorMessageOf, TIMEOUT_CODE, timeoutMessage } from "./errors";
import { fetchWithinOrigin, RedirectRefusedError } from "./redirects";

export const SESSION_REVOKED_EVENT = "talvex:desktop-session-revoked";
export const TENANT_SUSPENDED_EVENT = "talvex:tenant-access-suspended";

export interface TenantRequestSettings {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
}

export interface RequestDeps {
  fetch: typeof fetch;
  /** Where the page events go; none outside a page. */
  events: EventTarget | null;
}

export function defaultEventTarget(): EventTarget | null {
  return typeof window !== "undefined" && typeof window.dispatchEvent === "function" ? window : null;
}

function dispatch(events: EventTarget | null, name: string, detail: Record<string, unknown>): void {
  if (!events) return;
  try {
    events.dispatchEvent(new CustomEvent(name, { detail }));
  } catch (error) {
    console.error("Desktop tenant event listener failed", error);
  }
}

function parseBody(text: string): unknown {
  if (text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export async function requestJson(
  deps: RequestDeps,
  url: string,
  settings: TenantRequestSettings = {},
  timeoutMs = 0,
): Promise<unknown> {
  const controller = new AbortController();
  let timedOut = false;
  const timer =
    timeoutMs > 0
      ? setTimeout(() => {
          timedOut = true;
          controller.abort();
        }, timeoutMs)
      : null;
  const hasBody = settings.body !== undefined && settings.body !== null;
  const headers: Record<string, string> = { Accept: "application/json" };
  if (hasBody) headers["Content-Type"] = "application/json";
  Object.assign(headers, settings.headers ?? {});
  let status: number;
  let statusText: string;
  let text: string;
  try {
    // Every tenant request carries the token or the password: never to another origin.
    const response = await fetchWithinOrigin(deps.fetch, url, {
      method: settings.method ?? "GET",
      headers,
      body: hasBody ? settings.body : undefined,
      signal: controller.signal,
      mode: "cors",
    });
    status = response.status;
    statusText = response.statusText;
    // The time-out also covers a body that never finishes arriving.
    text = await response.text();
  } catch (error) {
    if (timedOut) throw new DesktopTenantSessionError(timeoutMessage(timeoutMs), 504, { code: TIMEOUT_CODE });
    // A redirect elsewhere is data from the server that the client refuses.
    if (error instanceof RedirectRefusedError) throw new DesktopTenantSessionError(error.message, 500, null);
    throw error;
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
  const parsed = parseBody(text);
  if (status >= 200 && status < 300) return parsed;

  const body = parsed !== null && typeof parsed === "object" ? (parsed as Record<string, unknown> | unknown[]) : null;
  const message = errorMessageOf(body, statusText);
  if (status === 401) dispatch(deps.events, SESSION_REVOKED_EVENT, { message });
  if (body && !Array.isArray(body) && body.code === "tenant_suspended") {
    dispatch(deps.events, TENANT_SUSPENDED_EVENT, { message, code: "tenant_suspended" });
  }
  throw new DesktopTenantSessionError(message, status, body);
}

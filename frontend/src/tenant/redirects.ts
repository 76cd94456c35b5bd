// Requests that carry the bearer token or the password never follow a
// redirect to another origin: the engine would send the Authorization header
// on, and after a 307 the body (the password, the sales) too. A redirect
// within the request's own origin is followed here, where its target can be
// read, checking the origin again at each hop. The web view never shows where
// a redirect points (the answer is opaque), so there every redirect is refused.

export const MAX_REDIRECTS = 5;
export const MSG_REDIRECT_REFUSED =
  "The tenant server redirected the request to another address, so it was not sent on. Check the server address (it may need https://).";
export const MSG_TOO_MANY_REDIRECTS = "The tenant server redirected the request too many times, so it was not sent on.";

/** A redirect this program will not follow. */
export class RedirectRefusedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "RedirectRefusedError";
  }
}

const FOLLOWED = new Set([301, 302, 303, 307, 308]);

function discard(response: Response): void {
  try {
    response.body?.cancel().catch(() => undefined);
  } catch {
    // nothing to free
  }
}

/** fetch with `redirect: "manual"`: same-origin hops followed, anything else refused. */
export async function fetchWithinOrigin(
  fetchFn: typeof fetch,
  url: string,
  init: RequestInit = {},
): Promise<Response> {
  const origin = new URL(url).origin;
  let current = url;
  let request: RequestInit = { ...init, redirect: "manual" };
  for (let hop = 0; ; hop += 1) {
    const response = await fetchFn(current, request);
    if (response.type === "opaqueredirect") throw new RedirectRefusedError(MSG_REDIRECT_REFUSED);
    const location = FOLLOWED.has(response.status) ? response.headers.get("Location") : null;
    if (location === null) return response;
    discard(response);
    let next: URL;
    try {
      next = new URL(location, current);
    } catch {
      throw new RedirectRefusedError(MSG_REDIRECT_REFUSED);
    }
    if (next.origin !== origin) throw new RedirectRefusedError(MSG_REDIRECT_REFUSED);
    if (hop + 1 > MAX_REDIRECTS) throw new RedirectRefusedError(MSG_TOO_MANY_REDIRECTS);
    const method = (request.method ?? "GET").toUpperCase();
    if (response.status === 303 || ((response.status === 301 || response.status === 302) && method === "POST")) {
      // As browsers do: the next hop is a GET without the body.
      const headers = { ...((request.headers ?? {}) as Record<string, string>) };
      delete headers["Content-Type"];
      request = { ...request, method: "GET", body: undefined, headers };
    }
    current = next.href;
  }
}

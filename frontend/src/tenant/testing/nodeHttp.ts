// HTTP for tests that must see redirects as they are: Node's own HTTP never
// follows one, and a DOM test environment's fetch would apply page rules.
import { createServer, request, type IncomingHttpHeaders } from "node:http";
import type { AddressInfo } from "node:net";

/**
 * A fetch over node:http. `origins` maps an origin the code under test uses
 * (such as "https://tenant.test") to a local server's base URL, so the code
 * can be shown any scheme and host while the bytes go to 127.0.0.1.
 */
export function nodeHttpFetch(origins: Record<string, string> = {}): typeof fetch {
  return (async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const base = origins[url.origin];
    const target = base ? `${base}${url.pathname}${url.search}` : url.href;
    if (!target.startsWith("http://")) throw new TypeError(`nodeHttpFetch reaches local http only, not ${target}`);
    const headers: Record<string, string> = {};
    new Headers(init.headers).forEach((value, name) => (headers[name] = value));
    const body = typeof init.body === "string" ? init.body : undefined;
    return new Promise<Response>((resolve, reject) => {
      const req = request(target, { method: init.method ?? "GET", headers }, (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          const answer = new Headers();
          for (const [name, value] of Object.entries(res.headers)) if (typeof value === "string") answer.set(name, value);
          const status = res.statusCode ?? 500;
          const nullBody = status === 204 || status === 304;
          resolve(new Response(nullBody ? null : Buffer.concat(chunks), { status, statusText: res.statusMessage ?? "", headers: answer }));
        });
        res.on("error", reject);
      });
      req.on("error", reject);
      // The client's time-out aborts the request as a page's fetch would.
      const signal = init.signal;
      if (signal) {
        const abort = () => {
          req.destroy();
          reject(new DOMException("The request was aborted.", "AbortError"));
        };
        if (signal.aborted) abort();
        else signal.addEventListener("abort", abort, { once: true });
      }
      if (body !== undefined) req.write(body);
      req.end();
    });
  }) as typeof fetch;
}

export interface RecordedRequest {
  method: string;
  url: string;
  headers: IncomingHttpHeaders;
  body: string;
}

/** A server that answers 200 to everything and keeps what it was sent. */
export async function startRecorder(): Promise<{ baseUrl: string; received: RecordedRequest[]; close(): Promise<void> }> {
  const received: RecordedRequest[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (c: Buffer) => chunks.push(c));
    req.on("end", () => {
      received.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers, body: Buffer.concat(chunks).toString("utf8") });
      res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      res.end('{"ok":true}');
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    received,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
}

import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DesktopTenantClient } from "./client";
import { DesktopTenantSessionError, isSessionRejectedError, isTenantSuspendedError, timeoutMessage } from "./errors";
import { SESSION_REVOKED_EVENT, TENANT_SUSPENDED_EVENT } from "./requestJson";

interface Canned {
  status: number;
  statusMessage?: string;
  body?: string;
  contentType?: string;
  hang?: boolean;
}

const routes: Record<string, Canned> = {
  "/ok": { status: 200, body: JSON.stringify({ a: 1 }) },
  "/ok-empty": { status: 204 },
  "/ok-text": { status: 200, body: "not json", contentType: "text/plain" },
  "/message": { status: 409, statusMessage: "Conflict", body: JSON.stringify({ message: "Store is busy.", code: "busy" }) },
  "/validation": {
    status: 422,
    statusMessage: "Unprocessable Entity",
    body: JSON.stringify({ errors: { email: [], password: ["The password is wrong.", "second"] } }),
  },
  "/bad-errors": { status: 422, statusMessage: "", body: JSON.stringify({ message: "  ", errors: { a: [1], b: "x" } }) },
  "/html-502": { status: 502, statusMessage: "Bad Gateway", body: "<html>bad gateway</html>", contentType: "text/html" },
  "/array": { status: 400, statusMessage: "Bad Request", body: JSON.stringify(["x"]) },
  "/revoked": { status: 401, statusMessage: "Unauthorized", body: JSON.stringify({ message: "Session expired." }) },
  "/suspended-403": { status: 403, statusMessage: "Forbidden", body: JSON.stringify({ message: "Tenant on hold.", code: "tenant_suspended" }) },
  "/suspended-401": { status: 401, statusMessage: "Unauthorized", body: JSON.stringify({ message: "Gone.", code: "tenant_suspended" }) },
  "/not-found": { status: 404, statusMessage: "Not Found", body: "" },
  "/hang": { status: 200, hang: true },
};

let server: Server;
let base = "";
const seen: IncomingMessage[] = [];
const bodies: string[] = [];

beforeAll(async () => {
  server = createServer((req: IncomingMessage, res: ServerResponse) => {
    seen.push(req);
    let data = "";
    req.on("data", (c: Buffer) => (data += c.toString()));
    req.on("end", () => {
      bodies.push(data);
      const canned = routes[new URL(req.url ?? "/", "http://x").pathname];
      if (!canned) {
        res.writeHead(500).end();
        return;
      }
      if (canned.hang) return;
      res.statusCode = canned.status;
      if (canned.statusMessage !== undefined) res.statusMessage = canned.statusMessage;
      res.setHeader("Content-Type", canned.contentType ?? "application/json");
      res.end(canned.body ?? "");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(async () => {
  server.closeAllConnections();
  await new Promise<void>((resolve) => server.close(() => resolve()));
});

function clientWithEvents() {
  const events = new EventTarget();
  const fired: Array<[string, unknown]> = [];
  for (const name of [SESSION_REVOKED_EVENT, TENANT_SUSPENDED_EVENT]) {
    events.addEventListener(name, (e) => fired.push([name, (e as CustomEvent).detail]));
  }
  return { client: new DesktopTenantClient({ events, storage: null, isDesktop: () => false }), fired };
}

describe("requestJson", () => {
  it("returns the parsed body of a 2xx answer, null for an empty or non-JSON body", async () => {
    const { client } = clientWithEvents();
    expect(await client.requestJson(`${base}/ok`)).toEqual({ a: 1 });
    expect(await client.requestJson(`${base}/ok-empty`)).toBeNull();
    expect(await client.requestJson(`${base}/ok-text`)).toBeNull();
  });

  it("sends Accept always, Content-Type only with a body, then the caller's headers", async () => {
    const { client } = clientWithEvents();
    seen.length = 0;
    bodies.length = 0;
    await client.authorizedRequest({ baseUrl: base, token: "  tok-1 " }, "/ok");
    await client.authorizedRequest({ baseUrl: base, token: "tok-1" }, "/ok", { method: "POST", body: { x: 1 } });
    const [get, post] = seen;
    expect(get.method).toBe("GET");
    expect(get.headers.accept).toBe("application/json");
    expect(get.headers["content-type"]).toBeUndefined();
    expect(get.headers.authorization).toBe("Bearer tok-1");
    expect(get.headers["x-desktop-app-version"]).toBe("0.1.25");
    expect(post.headers["content-type"]).toBe("application/json");
    expect(bodies[1]).toBe('{"x":1}');
  });

  it.each([
    ["/message", 409, "Store is busy.", { message: "Store is busy.", code: "busy" }],
    ["/validation", 422, "The password is wrong.", { errors: { email: [], password: ["The password is wrong.", "second"] } }],
    ["/bad-errors", 422, "Unprocessable Entity", { message: "  ", errors: { a: [1], b: "x" } }],
    ["/html-502", 502, "Bad Gateway", null],
    ["/array", 400, "Bad Request", ["x"]],
    ["/not-found", 404, "Not Found", null],
  ])("%s fails with status %i and message %j", async (path, status, message, details) => {
    const { client, fired } = clientWithEvents();
    const error = await client.requestJson(`${base}${path}`).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DesktopTenantSessionError);
    expect(error).toMatchObject({ name: "DesktopTenantSessionError", status, message, details });
    expect(fired).toEqual([]);
  });

  it.each([
    ["/revoked", [[SESSION_REVOKED_EVENT, { message: "Session expired." }]], true, false],
    ["/suspended-403", [[TENANT_SUSPENDED_EVENT, { message: "Tenant on hold.", code: "tenant_suspended" }]], true, true],
    [
      "/suspended-401",
      [
        [SESSION_REVOKED_EVENT, { message: "Gone." }],
        [TENANT_SUSPENDED_EVENT, { message: "Gone.", code: "tenant_suspended" }],
      ],
      true,
      true,
    ],
  ])("%s dispatches its page events before failing", async (path, events, rejected, suspended) => {
    const { client, fired } = clientWithEvents();
    let firedBeforeCatch: unknown[] = [];
    const error = await client.requestJson(`${base}${path}`).catch((e: unknown) => {
      firedBeforeCatch = [...fired];
      return e;
    });
    expect(firedBeforeCatch).toEqual(events);
    expect(isSessionRejectedError(error)).toBe(rejected);
    expect(isTenantSuspendedError(error)).toBe(suspended);
  });

  it("falls back to the fixed sentence when nothing in the answer reads as a message", async () => {
    const fetchEmpty = (async () =>
      new Response(JSON.stringify({ errors: { a: [] } }), { status: 422, statusText: "" })) as typeof fetch;
    const client = new DesktopTenantClient({ fetch: fetchEmpty, events: null, storage: null, isDesktop: () => false });
    const error = await client.requestJson(`${base}/any`).catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 422, message: "The desktop tenant request failed." });
  });

  it("fails a request that outlives its time-out with status 504", async () => {
    const { client } = clientWithEvents();
    const error = await client.requestJson(`${base}/hang`, {}, 150).catch((e: unknown) => e);
    expect(error).toMatchObject({ status: 504, message: timeoutMessage(150), details: { code: "request_timeout" } });
    expect(timeoutMessage(150)).toBe("The server did not respond within 1 seconds. Check the connection and try again.");
    expect(timeoutMessage(10000)).toBe("The server did not respond within 10 seconds. Check the connection and try again.");
    expect(timeoutMessage(10001)).toContain("within 11 seconds");
  });

  it("passes a connection failure on as the platform's own error", async () => {
    const { client } = clientWithEvents();
    const closed = createServer();
    await new Promise<void>((r) => closed.listen(0, "127.0.0.1", r));
    const port = (closed.address() as AddressInfo).port;
    await new Promise<void>((r) => closed.close(() => r()));
    const error = await client.requestJson(`http://127.0.0.1:${port}/x`, {}, 5000).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(DesktopTenantSessionError);
  });
});

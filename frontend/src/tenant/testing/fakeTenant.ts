// The fake tenant server, started in-process for tests that talk real HTTP
// (Vitest and the Playwright workers alike).
import { fileURLToPath, pathToFileURL } from "node:url";
import { resolve } from "node:path";

export interface FakeTenant {
  baseUrl: string;
  close(): Promise<void>;
  control(method: string, path: string, body?: unknown): Promise<unknown>;
}

export const DEMO_EMAIL = "demo@pharmacy.test";
export const DEMO_PASSWORD = "demo-pass-123";

export async function startFakeTenantServer(options: { autoApproveMs?: number } = {}): Promise<FakeTenant> {
  const here = fileURLToPath(new URL(".", import.meta.url));
  const serverPath = resolve(here, "../../../../tools/fake-tenant/server.mjs");
  const mod = (await import(/* @vite-ignore */ pathToFileURL(serverPath).href)) as {
    startFakeTenant(o: { port: number; control: boolean; autoApproveMs?: number }): Promise<{ baseUrl: string; close(): Promise<void> }>;
  };
  const srv = await mod.startFakeTenant({ port: 0, control: true, autoApproveMs: options.autoApproveMs ?? 0 });
  return {
    baseUrl: srv.baseUrl,
    close: () => srv.close(),
    async control(method, path, body) {
      const res = await fetch(`${srv.baseUrl}/__control${path}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      return text ? (JSON.parse(text) as unknown) : null;
    },
  };
}

// The fake tenant server, started inside the Playwright worker.
import { fileURLToPath, pathToFileURL } from "node:url";
import { resolve } from "node:path";

export interface RunningTenant {
  baseUrl: string;
  close(): Promise<void>;
  control(method: string, path: string, body?: unknown): Promise<unknown>;
}

export const DEMO_EMAIL = "demo@pharmacy.test";
export const DEMO_PASSWORD = "demo-pass-123";

export async function startTenant(options: { autoApproveMs?: number } = {}): Promise<RunningTenant> {
  const serverPath = resolve(fileURLToPath(new URL(".", import.meta.url)), "../../../tools/fake-tenant/server.mjs");
  const mod = (await import(pathToFileURL(serverPath).href)) as {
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
      return text ? JSON.parse(text) : null;
    },
  };
}

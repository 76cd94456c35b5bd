// Master-data bootstrap of 100,000 products, 20,000 customers and 2,000 doctors
// from the fake tenant server into the cache and the state, then one change
// page of 400 records (200 customers, 200 products), on both storage paths:
//   desktop: the real native commands through talvex-bridge-cli (JSON lines)
//   browser: the IndexedDB emulation (fake-indexeddb in Node)
// Run: cd frontend && npx vite-node ../bench/sync-master.ts [desktop|browser]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { IDBFactory } from "fake-indexeddb";
import { DesktopLocalStore } from "../frontend/src/store/localStore";
import { syncMasterData } from "../frontend/src/sync/masterSync";
import { createTestApp } from "../frontend/src/sync/testing/app";
import { nodeFetchForClient, requestJson, signInDemo } from "../frontend/src/sync/testing/httpTenant";
import { DesktopTenantClient } from "../frontend/src/tenant/client";
// @ts-expect-error plain JavaScript modules of the fake tenant server
import { startFakeTenant } from "../tools/fake-tenant/server.mjs";
// @ts-expect-error plain JavaScript module of the benchmarks
import { largeSeed } from "./large-seed.mjs";

const PRODUCTS = 100_000;
const CUSTOMERS = 20_000;
const DOCTORS = 2_000;
const repoRoot = resolve(import.meta.dirname ?? __dirname, "..");

function bigSeed() {
  return largeSeed({ products: PRODUCTS, customers: CUSTOMERS, doctors: DOCTORS });
}

// ---- the two storage paths ----

function installWindow(extra: Record<string, unknown>) {
  const memory = new Map<string, string>();
  const localStorage = {
    getItem: (k: string) => memory.get(k) ?? null, setItem: (k: string, v: string) => void memory.set(k, String(v)),
    removeItem: (k: string) => void memory.delete(k), clear: () => memory.clear(),
  };
  (globalThis as any).window = { localStorage, ...extra };
}

function startHost(dataDir: string) {
  const child = spawn(join(repoRoot, "build/talvex-bridge-cli"), [], { env: { ...process.env, XDG_DATA_HOME: dataDir }, stdio: ["pipe", "pipe", "inherit"] });
  let parts: string[] = [];
  let next = 1;
  const waiting = new Map<number, { resolve(v: string): void; reject(e: unknown): void }>();
  const deliver = (line: string) => {
    const reply = JSON.parse(line);
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if (reply.ok) w.resolve(JSON.stringify(reply.payload));
    else w.reject(typeof reply.payload === "string" ? reply.payload : JSON.stringify(reply.payload));
  };
  child.stdout.setEncoding("utf8");
  // Replies can be tens of megabytes on one line: look for the end only in the new chunk.
  child.stdout.on("data", (chunk: string) => {
    let from = 0;
    let at;
    while ((at = chunk.indexOf("\n", from)) >= 0) {
      parts.push(chunk.slice(from, at));
      deliver(parts.join(""));
      parts = [];
      from = at + 1;
    }
    if (from < chunk.length) parts.push(chunk.slice(from));
  });
  const bridge = {
    desktop: true,
    invoke(name: string, argsJson: string) {
      const id = next++;
      return new Promise<string>((resolvePromise, reject) => {
        waiting.set(id, { resolve: resolvePromise, reject });
        child.stdin.write(`{"id":${id},"cmd":${JSON.stringify(name)},"args":${argsJson}}\n`);
      });
    },
    registerCallback: () => 0,
    unregisterCallback: () => undefined,
  };
  return { child, bridge };
}

function peakHostKb(pid: number | undefined): number {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// ---- timing ----

const spent = new Map<string, number>();
function timed<T extends object>(target: T, label: string, names: string[]): T {
  for (const name of names) {
    const original = (target as any)[name].bind(target);
    (target as any)[name] = async (...args: unknown[]) => {
      const start = performance.now();
      try {
        return await original(...args);
      } finally {
        spent.set(`${label}.${name}`, (spent.get(`${label}.${name}`) ?? 0) + performance.now() - start);
      }
    };
  }
  return target;
}

function memorySampler() {
  let peakRss = 0;
  let peakHeap = 0;
  const sample = () => {
    const m = process.memoryUsage();
    peakRss = Math.max(peakRss, m.rss);
    peakHeap = Math.max(peakHeap, m.heapUsed);
  };
  const timer = setInterval(sample, 20);
  return { stop: () => (clearInterval(timer), sample(), { peakRss, peakHeap }) };
}

const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(0);

async function main() {
  const path = process.argv[2] === "browser" ? "browser" : "desktop";
  const dataDir = mkdtempSync(join(tmpdir(), "sync-bench-"));
  const host = path === "desktop" ? startHost(dataDir) : null;
  if (host) installWindow({ talvexDesktop: host.bridge });
  else installWindow({ indexedDB: new IDBFactory() });

  const server = await startFakeTenant({ port: 0, control: true, seed: bigSeed });
  try {
    const store = new DesktopLocalStore();
    try {
      await store.initialize();
    } catch (error) {
      // The bridge CLI may lack the page SQL plugin; the queue then reads as empty.
      console.log(`[${path}] front-end tables unavailable (${String((error as Error).message)}); queued sales read as none`);
      store.loadCompletedSales = async () => [];
    }
    const session = await signInDemo(server.baseUrl);
    const tenant = timed(new DesktopTenantClient({ fetch: nodeFetchForClient }), "tenant", ["loadMasterDataBootstrapPage", "loadMasterDataChanges"]);
    timed(store, "store", ["saveMasterBootstrapPage", "finishMasterBootstrap", "applyMasterDelta", "loadCatalog", "loadCompletedSales"]);
    const app = createTestApp({ store, tenant, session, today: "2025-06-15" });

    global.gc?.();
    let memory = memorySampler();
    let start = performance.now();
    await syncMasterData(app);
    let wall = performance.now() - start;
    let peak = memory.stop();
    const records = PRODUCTS + CUSTOMERS + DOCTORS;
    console.log(`[${path}] bootstrap: ${(wall / 1000).toFixed(2)} s for ${records} records, ${((wall * 1000) / records).toFixed(1)} ms per 1,000 records`);
    console.log(`[${path}]   peak rss ${mb(peak.peakRss)} MB, peak heap ${mb(peak.peakHeap)} MB${host ? `, host peak ${(peakHostKb(host.child.pid) / 1024).toFixed(0)} MB` : ""}`);
    console.log(`[${path}]   state: ${app.state.catalog.length} products, ${app.state.customers.length} customers, ${app.state.doctors.length} doctors`);
    for (const [name, ms] of spent) console.log(`[${path}]   ${name}: ${(ms / 1000).toFixed(2)} s`);
    spent.clear();

    await requestJson(`${server.baseUrl}/__control/data`, "POST", null, {
      kind: "customers", upsert: Array.from({ length: 200 }, (_, i) => ({ id: 10_000 + i * 7, name: `Changed ${i}` })),
    });
    await requestJson(`${server.baseUrl}/__control/data`, "POST", null, {
      kind: "catalog", store_id: 1, upsert: Array.from({ length: 200 }, (_, i) => ({ id: 100_000 + i * 13, name: `Changed product ${i}` })),
    });
    memory = memorySampler();
    start = performance.now();
    await syncMasterData(app);
    wall = performance.now() - start;
    peak = memory.stop();
    console.log(`[${path}] change page of 400 records: ${wall.toFixed(0)} ms (${((wall * 1000) / 400).toFixed(0)} ms per 1,000 records), peak rss ${mb(peak.peakRss)} MB`);
    for (const [name, ms] of spent) console.log(`[${path}]   ${name}: ${ms.toFixed(0)} ms`);
  } finally {
    await server.close();
    host?.child.stdin.end();
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error);
    process.exit(1);
  },
);

// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { DesktopLocalStore } from "./localStore";
import { localSchemaStatements } from "./schema";
import { type FakeHost, installBrowser, installDesktopHost } from "./testing/fakeHost";
import { SCOPE, salesReturn } from "./testing/fixtures";

describe("opening and preparing the database", () => {
  let host: FakeHost | null = null;
  afterEach(() => {
    host?.uninstall();
    host = null;
    vi.restoreAllMocks();
  });

  it("concurrent first calls share one open", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    const [a, b, c] = await Promise.all([store.getDb(), store.getDb(), store.initialize().then(() => store.getDb())]);
    expect(a).toBe(b);
    expect(b).toBe(c);
    const loads = host.calls.filter((call) => call.name === "plugin:sql|load");
    expect(loads).toEqual([{ name: "plugin:sql|load", args: { db: "sqlite:desktop-pos.db" } }]);
  });

  it("a failed open is retried by the next call", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    host.on("plugin:sql|load", () => null);
    const original = window.talvexDesktop!.invoke;
    let first = true;
    window.talvexDesktop!.invoke = async (name, args) => {
      if (name === "plugin:sql|load" && first) {
        first = false;
        throw JSON.stringify("unable to open database file");
      }
      return original(name, args);
    };
    await expect(store.initialize()).rejects.toThrow("Unable to open the local database: unable to open database file");
    expect(store.initialized).toBe(false);
    await store.initialize();
    expect(store.initialized).toBe(true);
  });

  it("initialize sets the pragmas, creates the twelve statements in order and stamps the schema once", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    await store.initialize();
    await store.initialize();
    const executed = host.calls.filter((call) => call.name === "plugin:sql|execute").map((call) => call.args.query);
    expect(executed.slice(0, 2)).toEqual(["PRAGMA journal_mode = WAL", "PRAGMA busy_timeout = 15000"]);
    expect(executed.slice(2, 14)).toEqual([...localSchemaStatements]);
    expect(executed).toHaveLength(15);
    const tables = host.db.exec("SELECT name FROM sqlite_master WHERE type IN ('table','index') AND name NOT LIKE 'sqlite_%' ORDER BY name");
    expect(tables[0].values.flat()).toEqual([
      "app_meta",
      "customers",
      "doctors",
      "draft_bills",
      "idx_scoped_draft_bills_scope_updated",
      "idx_scoped_pending_sales_scope_queued",
      "idx_scoped_sales_returns_date",
      "pending_sales",
      "scoped_draft_bills",
      "scoped_pending_sales",
      "scoped_sales_returns",
      "sync_state",
    ]);
    expect(host.db.exec("SELECT value FROM app_meta WHERE key = 'schema_version'")[0].values).toEqual([["2"]]);
  });

  it("a failing schema step rejects initialize and leaves it retryable", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    host.failOnce("CREATE TABLE IF NOT EXISTS pending_sales", "disk I/O error");
    await expect(store.initialize()).rejects.toThrow("disk I/O error");
    expect(store.initialized).toBe(false);
    await store.initialize();
    expect(store.initialized).toBe(true);
  });

  it("in a browser initialize only logs once and marks the store ready", async () => {
    installBrowser();
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const store = new DesktopLocalStore();
    await store.initialize();
    await store.initialize();
    expect(info).toHaveBeenCalledTimes(1);
    expect(store.initialized).toBe(true);
    expect(await store.getDb()).toBeNull();
  });

  it("250 returns are written in statements of 100, 100 and 50 records", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    await store.initialize();
    await store.saveSalesReturns(SCOPE, Array.from({ length: 250 }, (_, i) => salesReturn(i + 1)));
    const inserts = host.calls.filter(
      (call) => call.name === "plugin:sql|execute" && String(call.args.query).startsWith("INSERT INTO scoped_sales_returns"),
    );
    expect(inserts.map((call) => (call.args.values as unknown[]).length)).toEqual([700, 700, 350]);
    expect(String(inserts[0].args.query)).toContain("$700)");
    expect(host.db.exec("SELECT count(*) FROM scoped_sales_returns")[0].values).toEqual([[250]]);
  });

  it("unreadable stored rows are skipped, never repaired", async () => {
    host = await installDesktopHost();
    const store = new DesktopLocalStore();
    await store.initialize();
    store.setOperationalScope(SCOPE);
    host.db.run(
      "INSERT INTO scoped_draft_bills VALUES (?, 'bad', 1, '{', 'a'), (?, 'good', 'x', '{}', 'b')",
      [SCOPE, SCOPE],
    );
    host.db.run("INSERT INTO scoped_pending_sales VALUES (?, 'bad', 'not json', 'queued', 'a', NULL)", [SCOPE]);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const loaded = await store.loadDrafts();
    expect(loaded.drafts.map((d) => [d.draftKey, d.lineCount])).toEqual([["good", 0]]);
    expect(await store.loadCompletedSales()).toEqual([]);
    expect(error).toHaveBeenCalledWith("Failed to parse persisted draft row", expect.anything());
    expect(error).toHaveBeenCalledWith("Failed to parse persisted sale row", expect.anything());
    // A new sale under the unreadable row's reference is stored beside it.
    const ref = await store.queueCompletedSale({ reference: "bad", localTransactionId: "t" } as never);
    expect(ref).toBe("bad-2");
    expect(host.db.exec("SELECT payload_json FROM scoped_pending_sales WHERE sale_ref = 'bad'")[0].values).toEqual([["not json"]]);
  });
});

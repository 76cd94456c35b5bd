// @vitest-environment happy-dom
// Reads sent ahead while a new scope's master cache loads: the steps after it
// take them, and never where a write since may have changed what they read.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bridgeCliPath, installCliHost, type CliHost } from "./testing/cliHost";
import { DesktopLocalStore } from "./localStore";
import { writtenTable } from "./sqlDatabase";
import { type FakeHost, installDesktopHost } from "./testing/fakeHost";
import { SCOPE, sale, snapshot } from "./testing/fixtures";

async function openStore(): Promise<DesktopLocalStore> {
  const store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(SCOPE);
  return store;
}

const selects = (host: FakeHost) => host.calls.filter((call) => call.name === "plugin:sql|select").length;

// What the next reads find after a write, with the reads sent ahead before it.
async function writesAreSeen(store: DesktopLocalStore): Promise<void> {
  await store.queueCompletedSale(sale({ reference: "OFF-1" }));
  await store.saveDraft("tab-a", snapshot("bill"), 0);
  await store.setDraftOrder(["tab-a"]);
  store.readAheadForScope();
  await store.queueCompletedSale(sale({ reference: "OFF-2" }));
  await store.saveDraft("tab-b", snapshot("bill"), 0);
  await store.setDraftOrder(["tab-b", "tab-a"]);
  expect((await store.loadCompletedSales(SCOPE)).map((r) => r.saleRef).sort()).toEqual(["OFF-1", "OFF-2"]);
  const drafts = await store.loadDrafts();
  expect(drafts.drafts.map((d) => d.draftKey).sort()).toEqual(["tab-a", "tab-b"]);
  expect(drafts.tabOrder).toEqual(["tab-b", "tab-a"]);
}

describe("reads sent ahead for a new scope", () => {
  let host: FakeHost;
  let store: DesktopLocalStore;

  beforeEach(async () => {
    window.localStorage.clear();
    host = await installDesktopHost();
    store = await openStore();
  });

  afterEach(() => {
    host.uninstall();
    vi.restoreAllMocks();
  });

  it("answer every caller of the same read without asking the host again, each with its own copy", async () => {
    await store.queueCompletedSale(sale({ reference: "OFF-1" }));
    await store.saveDraft("tab-a", snapshot("bill"), 0);
    await store.setActiveDraftKey("tab-a");
    store.readAheadForScope();
    const sent = selects(host);
    const first = await store.loadCompletedSales(SCOPE);
    first[0].payload.customerName = "changed by the first caller";
    const second = await store.loadCompletedSales();
    const drafts = await store.loadDrafts();
    expect(selects(host)).toBe(sent);
    expect(second[0].payload.customerName).toBe("Walk-in Customer");
    expect(drafts.activeDraftKey).toBe("tab-a");
    expect(drafts.drafts.map((d) => d.draftKey)).toEqual(["tab-a"]);
    // Once the steps are done, reads go to the host again.
    store.endReadAhead();
    await store.loadCompletedSales(SCOPE);
    expect(selects(host)).toBe(sent + 1);
  });

  it("are read again after a write to a table they read, and kept after a write elsewhere", async () => {
    await writesAreSeen(store);
    store.readAheadForScope();
    const sent = selects(host);
    await store.writeMeta("unrelated", "x");
    await store.loadCompletedSales(SCOPE);
    expect(selects(host)).toBe(sent);
  });

  it("that failed are read again by their caller", async () => {
    await store.queueCompletedSale(sale({ reference: "OFF-1" }));
    host.failOnce("FROM scoped_pending_sales", "database is locked");
    store.readAheadForScope();
    expect((await store.loadCompletedSales(SCOPE)).map((r) => r.saleRef)).toEqual(["OFF-1"]);
  });

  it("leave every other read in the order it was sent", async () => {
    store.readAheadForScope();
    const db = (await store.getDb())!;
    const before = host.calls.length;
    const read = db.select("SELECT value FROM app_meta WHERE key = $1 LIMIT 1", ["other"]);
    const write = db.execute("DELETE FROM app_meta WHERE key = $1", ["other"]);
    await Promise.all([read, write]);
    expect(host.calls.slice(before).map((call) => call.name)).toEqual(["plugin:sql|select", "plugin:sql|execute"]);
  });

  it.each([
    ["INSERT INTO app_meta (key) VALUES ($1)", "app_meta"],
    ["insert or replace into Scoped_Pending_Sales values (1)", "scoped_pending_sales"],
    ["REPLACE INTO scoped_draft_bills VALUES (1)", "scoped_draft_bills"],
    ["  UPDATE OR IGNORE scoped_pending_sales SET status = 'x'", "scoped_pending_sales"],
    ["DELETE FROM scoped_draft_bills WHERE scope = $1", "scoped_draft_bills"],
    ["PRAGMA journal_mode = WAL", null],
    ["CREATE TABLE IF NOT EXISTS app_meta (key TEXT)", null],
    ["WITH x AS (SELECT 1) DELETE FROM app_meta", null],
  ])("take %s as a write to %s (null: any table)", (query, table) => {
    expect(writtenTable(query)).toBe(table);
  });
});

// The same reads through the real native host, when it is built.
const cli = bridgeCliPath();
describe.skipIf(!cli)("reads sent ahead on the real host's sql plugin", () => {
  let host: CliHost;

  beforeEach(() => {
    window.localStorage.clear();
    host = installCliHost(cli!);
  });

  afterEach(async () => {
    await host.uninstall();
  });

  it("are read again after a write to a table they read", async () => {
    await writesAreSeen(await openStore());
  });
});

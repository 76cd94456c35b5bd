// @vitest-environment happy-dom
// One table of cases, run on the desktop path (the host's "sql" plugin over a
// real SQLite engine) and on the browser path (localStorage and IndexedDB).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bridgeCliPath, installCliHost, type CliHost } from "./testing/cliHost";
import { DesktopLocalStore } from "./localStore";
import { type FakeHost, installBrowser, installDesktopHost } from "./testing/fakeHost";
import { SCOPE, sale, salesReturn, snapshot } from "./testing/fixtures";

type PathName = "desktop" | "browser";

interface Ctx {
  path: PathName;
  store: DesktopLocalStore;
  host: FakeHost | null;
  /** Makes the next write that touches `table` fail with a storage error. */
  breakNextWrite(table: string): void;
  /** A second store on the same storage, like a second window. */
  newStore(): Promise<DesktopLocalStore>;
}

async function freshStore(scope: string | null = SCOPE): Promise<DesktopLocalStore> {
  const store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(scope);
  return store;
}

interface Case {
  name: string;
  run(ctx: Ctx): Promise<void>;
}

const cases: Case[] = [
  {
    name: "the serial queue keeps call order and goes on after a failed task",
    async run({ store }) {
      const log: string[] = [];
      const slow = (label: string, ms: number) => async () => {
        log.push(`start ${label}`);
        await new Promise((resolve) => setTimeout(resolve, ms));
        log.push(`end ${label}`);
        return label;
      };
      const first = store.runSerialized(slow("a", 15));
      const second = store.runSerialized(async () => {
        log.push("start b");
        throw new Error("b failed");
      });
      const third = store.runSerialized(slow("c", 1));
      await expect(first).resolves.toBe("a");
      await expect(second).rejects.toThrow("b failed");
      await expect(third).resolves.toBe("c");
      expect(log).toEqual(["start a", "end a", "start b", "start c", "end c"]);
    },
  },
  {
    name: "a failed write reaches its caller as an error with a sentence and the next write still lands",
    async run(ctx) {
      const { store } = ctx;
      ctx.breakNextWrite("scoped_draft_bills");
      const failed = store.saveDraft("bill-1", snapshot("lost"), 1);
      const next = store.saveDraft("bill-2", snapshot("kept"), 2);
      await expect(failed).rejects.toThrow(/^Unable to save to (the local database|browser storage): .+/);
      await next;
      const loaded = await store.loadDrafts();
      expect(loaded.drafts.map((d) => d.draftKey)).toEqual(["bill-2"]);
    },
  },
  {
    name: "drafts load oldest saved first, with the active key",
    async run({ store }) {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date("2025-01-01T10:00:00.000Z"));
      await store.saveDraft("A", snapshot("a1"), 1);
      vi.setSystemTime(new Date("2025-01-01T10:00:01.000Z"));
      await store.saveDraft("B", snapshot("b1"), 2);
      vi.setSystemTime(new Date("2025-01-01T10:00:02.000Z"));
      await store.saveDraft("A", snapshot("a2"), 3);
      vi.useRealTimers();
      await store.setActiveDraftKey("A");
      let loaded = await store.loadDrafts();
      expect(loaded.activeDraftKey).toBe("A");
      expect(loaded.drafts.map((d) => [d.draftKey, d.lineCount, (d.payload as unknown as { note: string }).note])).toEqual([
        ["B", 2, "b1"],
        ["A", 3, "a2"],
      ]);
      await store.removeDraft("B");
      await store.setActiveDraftKey(null);
      loaded = await store.loadDrafts();
      expect(loaded).toMatchObject({ activeDraftKey: null, drafts: [{ draftKey: "A" }] });
      // Another scope sees none of it.
      store.setOperationalScope("https://other.test|store:1");
      expect(await store.loadDrafts()).toEqual({ activeDraftKey: null, drafts: [] });
    },
  },
  {
    name: "writes without a store scope fail before touching storage; loads are empty",
    async run({ store }) {
      store.setOperationalScope(null);
      const message = "A tenant and store must be selected before saving desktop operational data.";
      await expect(store.saveDraft("A", snapshot("x"), 1)).rejects.toThrow(message);
      await expect(store.setActiveDraftKey("A")).rejects.toThrow(message);
      await expect(store.queueCompletedSale(sale())).rejects.toThrow(message);
      await expect(store.removeCompletedSale("x")).rejects.toThrow(message);
      await expect(store.updateCompletedSale("x", sale(), "synced", null)).rejects.toThrow(message);
      expect(await store.loadCompletedSales()).toEqual([]);
      expect(await store.loadDrafts()).toEqual({ activeDraftKey: null, drafts: [] });
    },
  },
  {
    name: "a failed sale re-queued becomes queued, loses its synced time and comes first",
    async run({ store }) {
      vi.useFakeTimers({ toFake: ["Date"] });
      const first = sale();
      const second = sale();
      vi.setSystemTime(new Date("2025-01-01T10:00:00.000Z"));
      await store.queueCompletedSale(first);
      vi.setSystemTime(new Date("2025-01-01T10:00:01.000Z"));
      await store.queueCompletedSale(second);
      await store.updateCompletedSale(first.reference, { ...first, syncError: "refused" }, "failed", "2025-01-01T10:00:05.000Z");
      let listed = await store.loadCompletedSales();
      expect(listed.map((r) => [r.saleRef, r.status])).toEqual([
        [second.reference, "queued"],
        [first.reference, "failed"],
      ]);
      expect(listed[1].syncedAt).toBe("2025-01-01T10:00:05.000Z");
      vi.setSystemTime(new Date("2025-01-01T10:00:09.000Z"));
      await expect(store.queueCompletedSale({ ...first, syncError: null })).resolves.toBe(first.reference);
      vi.useRealTimers();
      listed = await store.loadCompletedSales();
      expect(listed).toHaveLength(2);
      expect(listed[0]).toMatchObject({
        saleRef: first.reference,
        status: "queued",
        syncedAt: null,
        queuedAt: "2025-01-01T10:00:09.000Z",
        payload: { syncError: null },
      });
    },
  },
  {
    name: "a new sale never replaces a different sale stored under the same reference",
    async run({ store }) {
      const original = sale({ reference: "OFF-20250101-AAAAA" });
      const clash = sale({ reference: "OFF-20250101-AAAAA" });
      expect(await store.queueCompletedSale(original)).toBe("OFF-20250101-AAAAA");
      expect(await store.queueCompletedSale(clash)).toBe("OFF-20250101-AAAAA-2");
      // Sales without a reference queued in the same millisecond both survive.
      vi.spyOn(Date, "now").mockReturnValue(1735725600000);
      const refless = () => ({ ...sale(), reference: "" });
      expect(await store.queueCompletedSale(refless())).toBe("pending-1735725600000");
      expect(await store.queueCompletedSale(refless())).toBe("pending-1735725600000-2");
      vi.restoreAllMocks();
      const listed = await store.loadCompletedSales();
      expect(listed.map((r) => r.saleRef).sort()).toEqual([
        "OFF-20250101-AAAAA",
        "OFF-20250101-AAAAA-2",
        "pending-1735725600000",
        "pending-1735725600000-2",
      ]);
      const moved = listed.find((r) => r.saleRef === "OFF-20250101-AAAAA-2");
      expect(moved?.payload).toMatchObject({ reference: "OFF-20250101-AAAAA-2", localTransactionId: clash.localTransactionId });
      expect(listed.find((r) => r.saleRef === "OFF-20250101-AAAAA")?.payload.localTransactionId).toBe(
        original.localTransactionId,
      );
    },
  },
  {
    name: "updating and removing queued sales; an explicit scope works after the scope changed",
    async run({ store }) {
      const record = sale();
      await store.queueCompletedSale(record);
      store.setOperationalScope(null);
      await store.updateCompletedSale(record.reference, { ...record, syncedInvoiceNo: "S-1" }, "synced", "2025-01-02T00:00:00.000Z", SCOPE);
      await store.updateCompletedSale("missing-ref", record, "synced", null, SCOPE);
      const listed = await store.loadCompletedSales(SCOPE);
      expect(listed).toHaveLength(1);
      expect(listed[0]).toMatchObject({ status: "synced", syncedAt: "2025-01-02T00:00:00.000Z", payload: { syncedInvoiceNo: "S-1" } });
      store.setOperationalScope(SCOPE);
      await store.removeCompletedSale(record.reference);
      expect(await store.loadCompletedSales()).toEqual([]);
    },
  },
  {
    name: "merging an upload's answer works on the row as stored when its turn comes",
    async run({ store }) {
      const record = sale();
      const other = sale();
      await store.queueCompletedSale(record);
      await store.queueCompletedSale(other);
      const queuedAt = (await store.loadCompletedSales()).find((r) => r.saleRef === record.reference)?.queuedAt;
      let release!: () => void;
      const held = new Promise<void>((resolve) => (release = resolve));
      const blocker = store.runSerialized(() => held);
      // A void request recorded while the upload's answer waits must survive the merge.
      const voided = store.updateCompletedSale(record.reference, { ...record, voidRequested: true }, "queued", null);
      const seen: unknown[] = [];
      const merged = store.mergeCompletedSale(record.reference, SCOPE, (stored) => {
        seen.push(stored.payload.voidRequested);
        return { payload: { ...stored.payload, syncedInvoiceNo: "S-9" }, status: "synced", syncedAt: "2025-01-03T00:00:00.000Z" };
      });
      release();
      await Promise.all([blocker, voided]);
      await expect(merged).resolves.toBe(true);
      expect(seen).toEqual([true]);
      store.setOperationalScope(null);
      // Nothing is written for a missing row or a change that declines; the scope given is used.
      await expect(store.mergeCompletedSale("missing-ref", SCOPE, () => ({ payload: record, status: "failed", syncedAt: null }))).resolves.toBe(false);
      await expect(store.mergeCompletedSale(other.reference, SCOPE, () => null)).resolves.toBe(false);
      const listed = await store.loadCompletedSales(SCOPE);
      expect(listed.map((r) => [r.saleRef, r.status, r.syncedAt, r.payload.voidRequested ?? null, r.payload.syncedInvoiceNo ?? null])).toEqual([
        [other.reference, "queued", null, null, null],
        [record.reference, "synced", "2025-01-03T00:00:00.000Z", true, "S-9"],
      ]);
      expect(listed[1].queuedAt).toBe(queuedAt);
    },
  },
  {
    name: "41 cached returns page 20, 20 and 1",
    async run({ store }) {
      const scope = `${SCOPE}|user:3`;
      await store.saveSalesReturns(scope, Array.from({ length: 41 }, (_, i) => salesReturn(i + 1)));
      const pages = await Promise.all([1, 2, 3].map((page) => store.loadSalesReturns(scope, "", page)));
      expect(pages.map((p) => [p.items.length, p.hasMore])).toEqual([
        [20, true],
        [20, true],
        [1, false],
      ]);
      const ids = pages.flatMap((p) => p.items.map((item) => item.id));
      expect(new Set(ids).size).toBe(41);
      // Newest date first, then highest id.
      const dates = pages.flatMap((p) => p.items.map((item) => `${item.return_date}:${String(item.id).padStart(3, "0")}`));
      expect(dates).toEqual([...dates].sort().reverse());
      expect(await store.loadSalesReturns(null, "", 1)).toEqual({ items: [], hasMore: false });
      await store.clearSalesReturns(scope);
      expect(await store.loadSalesReturns(scope, "", 1)).toEqual({ items: [], hasMore: false });
    },
  },
  {
    name: "return search is case-blind for A to Z and takes % and _ literally",
    async run({ store }) {
      const scope = `${SCOPE}|user:3`;
      await store.saveSalesReturns(scope, [
        salesReturn(1, { customer_name: "Asha Rao" }),
        salesReturn(2, { customer_name: "100% Pharma" }),
        salesReturn(3, { customer_name: "A_B Traders" }),
        salesReturn(4, { customer_name: "Plain", invoice_no: "INV/77" }),
      ]);
      const ids = async (search: string) => (await store.loadSalesReturns(scope, search, 1)).items.map((r) => r.id);
      expect(await ids("  ASHA ")).toEqual([1]);
      expect(await ids("%")).toEqual([2]);
      expect(await ids("_")).toEqual([3]);
      expect(await ids("inv/77")).toEqual([4]);
      expect(await ids("sr-0003")).toEqual([3]);
    },
  },
  {
    name: "one bad record in a page of returns skips only that record",
    async run({ store }) {
      const scope = `${SCOPE}|user:3`;
      const records = Array.from({ length: 150 }, (_, i) => salesReturn(i + 1));
      const broken = { ...records[10], return_no: null } as unknown as (typeof records)[number];
      records[10] = broken;
      const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
      await store.saveSalesReturns(scope, records);
      expect(error).toHaveBeenCalledWith("Skipped a sales return that cannot be cached", broken);
      const page = await store.loadSalesReturns(scope, "", 1, 500);
      expect(page.items).toHaveLength(149);
      expect(page.items.some((r) => r.id === 11)).toBe(false);
      // Saving again replaces by id.
      await store.saveSalesReturns(scope, [salesReturn(5, { customer_name: "Renamed" })]);
      const again = await store.loadSalesReturns(scope, "renamed", 1);
      expect(again.items.map((r) => r.id)).toEqual([5]);
    },
  },
  {
    name: "scope keys are URI-encoded in localStorage and kept as they are in IndexedDB",
    async run({ path, store }) {
      await store.saveDraft("A", snapshot("a"), 1);
      await store.setActiveDraftKey("A");
      await store.queueCompletedSale(sale());
      const encoded = encodeURIComponent(SCOPE);
      expect(encoded).toContain("%7C");
      expect(store.scopedStorageKey("talvex.desktop.drafts.v1")).toBe(`talvex.desktop.drafts.v1.${encoded}`);
      const keys = Object.keys(window.localStorage).sort();
      if (path === "browser") {
        expect(keys).toEqual([
          `talvex.desktop.activeDraftKey.v1.${encoded}`,
          `talvex.desktop.drafts.v1.${encoded}`,
          `talvex.desktop.pendingSales.v1.${encoded}`,
        ]);
        await store.saveSalesReturns(SCOPE, [salesReturn(1)]);
        const { readBrowserCache } = await import("./browserCache");
        expect(await readBrowserCache(`talvex.desktop.salesReturns.v1.${SCOPE}`)).toHaveLength(1);
      } else {
        expect(keys).toEqual([]);
        expect(store.scopedMetaKey("active-draft-key")).toBe(`active-draft-key:${SCOPE}`);
      }
    },
  },
  {
    name: "reconciling counts queued bills of this prefix and year only",
    async run({ store }) {
      for (const billNo of ["AB/2025-26/00041", " ab/2025-26/00007 ", "XY/2025-26/00900", "AB/2024-25/00500", "AB/2025-26/00099x"]) {
        await store.queueCompletedSale(sale({ billNo }));
      }
      expect(await store.hasInvoiceSequence(12, "2025-26")).toBe(false);
      expect(await store.reconcileInvoiceSequence(12, "ab", "2025-26", 1)).toBe(42);
      expect(await store.hasInvoiceSequence(12, "2025-26")).toBe(true);
      expect(await store.reserveInvoiceNumber(12, " ab ", "2025-26", 0)).toBe("AB/2025-26/00042");
    },
  },
  {
    name: "a reconcile keeps a higher stored number; a reservation never falls below the server's",
    async run({ store }) {
      expect(await store.reconcileInvoiceSequence(12, "AB", "2025-26", 50)).toBe(50);
      expect(await store.reconcileInvoiceSequence(12, "AB", "2025-26", 45)).toBe(50);
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 45)).toBe("AB/2025-26/00050");
      expect(await store.reconcileInvoiceSequence(12, "AB", "2025-26", "junk")).toBe(51);
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 60)).toBe("AB/2025-26/00060");
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 60)).toBe("AB/2025-26/00061");
      // The key has no prefix: a new prefix continues the same numbers.
      expect(await store.reserveInvoiceNumber(12, "CD", "2025-26", 1)).toBe("CD/2025-26/00062");
      expect(await store.reconcileInvoiceSequence(12, "AB", "2025-26", 99999)).toBe(99999);
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 1)).toBe("AB/2025-26/99999");
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 123456)).toBe("AB/2025-26/123456");
      // Another register or year has a sequence of its own.
      expect(await store.hasInvoiceSequence(13, "2025-26")).toBe(false);
      expect(await store.hasInvoiceSequence(12, "2026-27")).toBe(false);
    },
  },
  {
    name: "reserving without a sequence or a store fails with its own message and writes nothing",
    async run({ store }) {
      const missing = "The local invoice sequence is missing. Reconnect this register before billing.";
      await expect(store.reserveInvoiceNumber(12, "AB", "2025-26", 5)).rejects.toThrow(missing);
      expect(await store.hasInvoiceSequence(12, "2025-26")).toBe(false);
      store.setOperationalScope(null);
      await expect(store.reserveInvoiceNumber(12, "AB", "2025-26", 5)).rejects.toThrow(
        "A tenant and store must be selected before reserving invoice numbers.",
      );
      await expect(store.reconcileInvoiceSequence(12, "AB", "2025-26", 5)).rejects.toThrow(
        "A tenant and store must be selected before reconciling invoice numbers.",
      );
      expect(await store.hasInvoiceSequence(12, "2025-26")).toBe(false);
    },
  },
  {
    name: "two reservations back to back give consecutive numbers, also from two windows on one file",
    async run(ctx) {
      const { store } = ctx;
      await store.reconcileInvoiceSequence(12, "AB", "2025-26", 7);
      const other = await ctx.newStore();
      const numbers = await Promise.all([
        store.reserveInvoiceNumber(12, "AB", "2025-26", 1),
        other.reserveInvoiceNumber(12, "AB", "2025-26", 1),
        store.reserveInvoiceNumber(12, "AB", "2025-26", 1),
        other.reserveInvoiceNumber(12, "AB", "2025-26", 1),
      ]);
      expect([...numbers].sort()).toEqual(["AB/2025-26/00007", "AB/2025-26/00008", "AB/2025-26/00009", "AB/2025-26/00010"]);
      expect(numbers.slice(0, 1)).toEqual(["AB/2025-26/00007"]);
    },
  },
  {
    name: "a number is taken by storing the bill that carries it, and only one window can store it",
    async run(ctx) {
      const { store } = ctx;
      await store.reconcileInvoiceSequence(12, "AB", "2025-26", 7);
      expect(await store.peekInvoiceNumber(12, "2025-26", 1)).toBe(7);
      const other = await ctx.newStore();
      const claim = { registerId: 12, financialYear: "2025-26", number: 7 };
      const stored = await Promise.all([
        store.queueNumberedSale(sale({ billNo: "AB/2025-26/00007" }), claim),
        other.queueNumberedSale(sale({ billNo: "ab/2025-26/00007" }), claim),
      ]);
      expect(stored.filter((ref) => ref !== null)).toHaveLength(1);
      expect(await store.peekInvoiceNumber(12, "2025-26", 1)).toBe(8);
      // The same bill stored again keeps its number.
      const [record] = await store.loadCompletedSales(SCOPE);
      expect(await store.queueNumberedSale(record!.payload, claim)).toBe(record!.saleRef);
      await expect(store.peekInvoiceNumber(12, "2024-25", 1)).rejects.toThrow("The local invoice sequence is missing.");
    },
  },
  {
    name: "a reconcile racing reservations never lowers the stored number",
    async run(ctx) {
      const { store, host } = ctx;
      await store.reconcileInvoiceSequence(12, "AB", "2025-26", 10);
      const release = host?.hold("FROM scoped_pending_sales");
      const reconcile = store.reconcileInvoiceSequence(12, "AB", "2025-26", 1);
      const other = await ctx.newStore();
      const reserved = [
        await other.reserveInvoiceNumber(12, "AB", "2025-26", 1),
        await other.reserveInvoiceNumber(12, "AB", "2025-26", 1),
      ];
      release?.();
      expect(reserved).toEqual(["AB/2025-26/00010", "AB/2025-26/00011"]);
      // Held on the desktop path, so it surely ends after both reservations.
      const next = await reconcile;
      if (host) expect(next).toBe(12);
      else expect([10, 12]).toContain(next);
      expect(await store.reserveInvoiceNumber(12, "AB", "2025-26", 1)).toBe("AB/2025-26/00012");
    },
  },
];

const paths: PathName[] = ["desktop", "browser"];

describe.each(paths)("local store on the %s path", (path) => {
  let ctx: Ctx;

  beforeEach(async () => {
    window.localStorage.clear();
    let host: FakeHost | null = null;
    if (path === "desktop") host = await installDesktopHost();
    else installBrowser();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const store = await freshStore();
    ctx = {
      path,
      store,
      host,
      breakNextWrite(table) {
        if (host) {
          host.failOnce(table, "database is locked");
          return;
        }
        const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementationOnce(function (this: Storage) {
          spy.mockRestore();
          throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
        });
      },
      newStore: () => freshStore(),
    };
  });

  afterEach(() => {
    ctx.host?.uninstall();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it.each(cases)("$name", async (testCase) => {
    await testCase.run(ctx);
  });
});

// The same cases through the real native host (its JSON-lines front door), when it is built.
const cli = bridgeCliPath();
describe.skipIf(!cli)("local store on the real host's sql plugin", () => {
  let ctx: Ctx;
  let host: CliHost;

  beforeEach(async () => {
    window.localStorage.clear();
    host = installCliHost(cli!);
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    ctx = {
      path: "desktop",
      store: await freshStore(),
      host: null,
      breakNextWrite() {
        throw new Error("the real host cannot be told to fail a write");
      },
      newStore: () => freshStore(),
    };
  });

  afterEach(async () => {
    await host.uninstall();
    vi.restoreAllMocks();
  });

  it.each(cases.filter((c) => !c.name.startsWith("a failed write reaches")))("$name", async (testCase) => {
    await testCase.run(ctx);
  });
});

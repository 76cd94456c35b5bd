// @vitest-environment happy-dom
// A crash at every await point of finalising: the page stops at that point
// (the host answers nothing more), the program starts again on the same
// database, and the bill must be there exactly once: queued once, and never
// also left as an editable draft that could be sold again. Its number is used
// up exactly when the bill is stored (the next bill leaves no gap and reuses
// nothing), and a bill the server took shows as posted after the restart.
import { afterEach, describe, expect, it } from "vitest";
import { DesktopLocalStore } from "../store/localStore";
import { type FakeHost, installDesktopHost } from "../store/testing/fakeHost";
import type { SyncRunResult } from "../sync/syncResult";
import { beginCheckout } from "./beginCheckout";
import { recoverInterruptedCheckouts } from "./commit";
import { finalizeCheckout } from "./finalize";
import { reconcileBillTabs } from "./reconcile";
import { SCOPE, makeCheckout } from "./testing/harness";

interface DesktopBridge {
  invoke(name: string, args: string): Promise<string>;
}

interface Run {
  points: string[];
  host: FakeHost;
}

const hosts: FakeHost[] = [];
afterEach(() => hosts.splice(0).forEach((h) => h.uninstall()));

async function openStore(): Promise<DesktopLocalStore> {
  const s = new DesktopLocalStore();
  await s.initialize();
  s.setOperationalScope(SCOPE);
  return s;
}

/** Finalises one online bill and stops everything at await point `crashAt` (never, when beyond the last). */
async function runUntil(crashAt: number): Promise<Run> {
  const host = await installDesktopHost();
  hosts.push(host);
  const store = await openStore();
  await store.reconcileInvoiceSequence(5, "blr", "2025-26", 1);
  const h = makeCheckout(store, { online: true });
  // The autosave has written the bill before the cashier pays.
  const draft = h.ctx.hooks.captureBillSnapshot();
  await store.saveDraft(h.ctx.state.activeTabId, draft, draft.cart.length);
  beginCheckout(h.ctx, "Cash");

  const points: string[] = [];
  let dead = false;
  const never = <T>() => new Promise<T>(() => undefined);
  /** True when the program is still alive at this point. */
  const reach = (name: string): boolean => {
    if (dead || points.length >= crashAt) {
      dead = true;
      return false;
    }
    points.push(name);
    return true;
  };
  const bridge = (window as unknown as { talvexDesktop: DesktopBridge }).talvexDesktop;
  const invoke = bridge.invoke.bind(bridge);
  bridge.invoke = (name, args) => {
    const query = String((JSON.parse(args) as { query?: unknown }).query ?? name);
    return reach(query.slice(0, 40)) ? invoke(name, args) : never();
  };
  h.gate = () => (reach("cash-session gate") ? Promise.resolve(true) : never());
  h.uploadAnswer = async () => {
    if (!reach("upload")) return never();
    // The server accepts the bill and the runner marks it synced.
    const [record] = await store.loadCompletedSales(SCOPE);
    const result: SyncRunResult = {
      syncedCount: 1, failedCount: 0, skippedCount: 0, failedItems: [], skippedItems: [], note: "1 invoice synced.", connection: "online",
      syncedItems: [{ reference: record!.saleRef, sale_id: 77, invoice_no: "INV-77", synced_at: "2025-06-15T09:31:00.000Z" }],
    };
    const syncedAt = "2025-06-15T09:31:00.000Z";
    await store.updateCompletedSale(record!.saleRef, { ...record!.payload, syncedInvoiceId: 77, syncedInvoiceNo: "INV-77", syncedAt }, "synced", syncedAt);
    return result;
  };
  const finishing = finalizeCheckout(h.ctx);
  // Let the flow go as far as it can.
  await Promise.race([finishing, new Promise((r) => setTimeout(r, 200))]);
  if (!dead) await finishing;
  return { points, host };
}

interface Outcome {
  queued: number;
  editableCopies: number;
  finishedWithoutSale: number;
  /** Bill numbers after one more bill is rung up on the restarted program. */
  numbers: string[];
  /** The restored tab shows the bill posted when the queue says the server took it. */
  postedAsQueued: boolean;
}

/** Starts again on the same database file and looks where the bill is. */
async function restart(run: Run): Promise<Outcome> {
  run.host.uninstall();
  const host = await installDesktopHost(run.host.db);
  hosts.push(host);
  const store = await openStore();
  // As at start-up: the scope's reads go out first, and the recovery's writes must show in what is read after them.
  store.readAheadForScope();
  await recoverInterruptedCheckouts(store);
  const sales = await store.loadCompletedSales(SCOPE);
  const drafts = (await store.loadDrafts()).drafts;
  const refs = new Set(sales.map((s) => s.saleRef));
  const seen = {
    queued: sales.length,
    editableCopies: drafts.filter((d) => !d.payload.checkoutSummary && d.payload.cart.some((l) => l.lineId === "line-1")).length,
    finishedWithoutSale: drafts.filter((d) => d.payload.checkoutSummary && !refs.has(d.payload.checkoutSummary.reference)).length,
  };
  // The restored tab, matched with the queue as the start-up does.
  const restored = makeCheckout(store);
  for (const d of drafts) restored.ctx.vars.billDrafts.set(d.draftKey, d.payload);
  await reconcileBillTabs(restored.ctx);
  const synced = sales.some((s) => s.status === "synced");
  const summaries = [...restored.ctx.vars.billDrafts.values()].map((d) => d.checkoutSummary).filter(Boolean);
  const postedAsQueued = summaries.every((summary) => (summary!.status === "posted") === synced && (!synced || summary!.invoiceNumber === "INV-77"));

  store.endReadAhead();
  // The next bill, offline, on another tab.
  const next = makeCheckout(store);
  next.ctx.state.activeTabId = "tab-next";
  beginCheckout(next.ctx, "Cash");
  await finalizeCheckout(next.ctx);
  const numbers = (await store.loadCompletedSales(SCOPE)).map((s) => String(s.payload.billNo)).sort();
  return { ...seen, numbers, postedAsQueued };
}

describe("a crash at each await point of finalising", () => {
  it("loses no bill and duplicates none", async () => {
    const full = await runUntil(Number.POSITIVE_INFINITY);
    const total = full.points.length;
    expect(total).toBeGreaterThan(5);
    let lost = 0;
    let duplicated = 0;
    let badNumbers = 0;
    let notPosted = 0;
    const table: string[] = [];
    for (let point = 0; point <= total; point += 1) {
      const run = await runUntil(point);
      const seen = await restart(run);
      const isLost = (seen.queued === 0 && seen.editableCopies === 0) || seen.finishedWithoutSale > 0;
      const isDuplicated = seen.queued > 1 || (seen.queued === 1 && seen.editableCopies > 0);
      if (isLost) lost += 1;
      if (isDuplicated) duplicated += 1;
      // Consecutive from the first, each once: no gap, no reuse.
      const expected = Array.from({ length: seen.queued + 1 }, (_, i) => `BLR/2025-26/${String(i + 1).padStart(5, "0")}`);
      if (seen.numbers.join() !== expected.join()) badNumbers += 1;
      if (!seen.postedAsQueued) notPosted += 1;
      table.push(`${point}\t${full.points[point] ?? "(completed)"}\tqueued=${seen.queued} editable=${seen.editableCopies} numbers=${seen.numbers.join(",")}`);
    }
    console.info(`Crash points: ${total + 1}, bills lost: ${lost}, bills duplicated: ${duplicated}\n${table.join("\n")}`);
    expect({ lost, duplicated, badNumbers, notPosted }).toEqual({ lost: 0, duplicated: 0, badNumbers: 0, notPosted: 0 });
  }, 60_000);
});

describe("the write-ahead note", () => {
  it("is what keeps a crash between queue and draft from leaving a sellable copy", async () => {
    // Crash right before the draft write, then start again without finishing the note.
    const full = await runUntil(Number.POSITIVE_INFINITY);
    const draftWrite = full.points.findIndex((p) => p.startsWith("INSERT INTO scoped_draft_bills"));
    const run = await runUntil(draftWrite);
    run.host.uninstall();
    const host = await installDesktopHost(run.host.db);
    hosts.push(host);
    const store = await openStore();
    const editable = (await store.loadDrafts()).drafts.filter((d) => !d.payload.checkoutSummary);
    expect([(await store.loadCompletedSales(SCOPE)).length, editable.length]).toEqual([1, 1]);
    expect(await recoverInterruptedCheckouts(store)).toBe(1);
    expect((await store.loadDrafts()).drafts.every((d) => d.payload.checkoutSummary?.status === "queued")).toBe(true);
    expect(await recoverInterruptedCheckouts(store)).toBe(0);
  }, 20_000);
});

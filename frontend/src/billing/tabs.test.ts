// @vitest-environment happy-dom
// Bill tabs over the real local store (browser path); restore also on the desktop path over SQLite.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CheckoutSummary } from "../state/types";
import { DesktopLocalStore } from "../store/localStore";
import { installBrowser, installDesktopHost } from "../store/testing/fakeHost";
import { addProductWithFifo } from "./cartActions";
import { rebindActiveCart } from "./refresh";
import { restoreDraftTabs } from "./restore";
import { captureBillSnapshot, createEmptyBillSnapshot } from "./snapshots";
import {
  clearActiveDraft,
  closeBillTab,
  ensureIdleBillTab,
  flushPendingAutosave,
  saveActiveDraft,
  saveDraftNow,
  startNewBill,
  switchBillTab,
} from "./tabs";
import { batch, createHarness, product } from "./testing/harness";

const SCOPE = "https://demo.talvex.test|store:7";

async function openStore(scope = SCOPE): Promise<DesktopLocalStore> {
  const store = new DesktopLocalStore();
  await store.initialize();
  store.setOperationalScope(scope);
  return store;
}

const catalog = () => [
  product(1, [batch(1, { batchNo: "A", availableQty: 50, sellingPrice: 40 })], { name: "Paracip" }),
  product(2, [batch(2, { batchNo: "C", availableQty: 50, sellingPrice: 90 })], { name: "Cough Syrup" }),
];

async function setup() {
  const store = await openStore();
  const h = createHarness({ store, catalog: catalog() });
  return { ...h, store };
}

type Setup = Awaited<ReturnType<typeof setup>>;

const labels = (h: Setup) => h.ctx.state.tabs.map((tab) => tab.label);
const storedKeys = async (h: Setup) => (await h.store.loadDrafts()).drafts.map((d) => d.draftKey);

/** Gives the active tab work and lets its autosave run. */
async function bill(h: Setup, productId = 1) {
  addProductWithFifo(h.ctx, productId);
  await vi.advanceTimersByTimeAsync(250);
}

const summary = { status: "queued", reference: "OFF-1", paymentBreakdown: [] } as unknown as CheckoutSummary;

describe("bill tabs", () => {
  beforeEach(() => {
    installBrowser();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("autosaves the active bill 250 ms after the last change", async () => {
    const h = await setup();
    addProductWithFifo(h.ctx, 1);
    await vi.advanceTimersByTimeAsync(200);
    addProductWithFifo(h.ctx, 1);
    await vi.advanceTimersByTimeAsync(249);
    expect(await storedKeys(h)).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    const stored = await h.store.loadDrafts();
    expect(stored.activeDraftKey).toBe("bill-1");
    expect(stored.drafts[0]).toMatchObject({ draftKey: "bill-1", lineCount: 1 });
    expect(stored.drafts[0]!.payload.cart[0]!.quantity).toBe(2);
    expect(h.ctx.state.queuedDraftCount).toBe(1);
  });

  it("prunes the empty bill when the cashier goes back to the one with work", async () => {
    const h = await setup();
    await bill(h);
    await startNewBill(h.ctx);
    expect(labels(h)).toEqual(["Bill 1", "Bill 2"]);
    expect(h.ctx.state.notice).toBe("Opened Bill 2.");
    await switchBillTab(h.ctx, "bill-1");
    expect(h.ctx.state.tabs).toEqual([{ id: "bill-1", label: "Bill 1" }]);
    expect(h.ctx.state.cart).toHaveLength(1);
    expect(await storedKeys(h)).toEqual(["bill-1"]);
    expect(h.ctx.state.queuedDraftCount).toBe(1);
  });

  it("switching to an idle tab prunes it and stays on the current bill", async () => {
    const h = await setup();
    await bill(h);
    await startNewBill(h.ctx);
    const idle = h.ctx.state.activeTabId;
    await bill(h, 2);
    await switchBillTab(h.ctx, "bill-1");
    await startNewBill(h.ctx);
    const third = h.ctx.state.activeTabId;
    await switchBillTab(h.ctx, idle);
    expect(h.ctx.state.activeTabId).toBe(idle);
    // Now from the bill with work to the empty third tab.
    await switchBillTab(h.ctx, third);
    expect(h.ctx.state.tabs.map((t) => t.id)).toEqual(["bill-1", idle]);
    expect(h.ctx.state.activeTabId).toBe(idle);
  });

  it("refuses a ninth bill, also when more than eight are open", async () => {
    const h = await setup();
    await bill(h);
    for (let i = 2; i <= 8; i += 1) {
      await startNewBill(h.ctx);
      await bill(h);
    }
    expect(labels(h)).toHaveLength(8);
    await startNewBill(h.ctx);
    expect(h.ctx.state.notice).toBe("You can open only 8 bills at a time. Please close an existing bill.");
    expect(labels(h)).toHaveLength(8);
    expect(h.seen.toasts).toEqual([]);

    expect(await ensureIdleBillTab(h.ctx)).toBe(false);
    expect(h.ctx.state.notice).toBe("All 8 bill tabs already have work. Clear or close one bill before editing this invoice.");

    h.ctx.state.tabs.push({ id: "ninth", label: "Bill 9" });
    h.ctx.billDrafts.set("ninth", { ...captureBillSnapshot(h.ctx) });
    await startNewBill(h.ctx);
    expect(h.ctx.state.tabs).toHaveLength(9);
  });

  it("reuses a finished bill's tab for the next bill", async () => {
    const h = await setup();
    await bill(h);
    await startNewBill(h.ctx);
    await bill(h);
    const tab = { ...h.ctx.state.tabs[1]! };
    h.ctx.state.checkoutSummary = summary;
    h.ctx.state.lastInvoiceRef = "OFF-1";
    await startNewBill(h.ctx);
    expect(h.ctx.state.notice).toBe("Ready for the next bill.");
    expect(h.ctx.state.tabs[1]).toEqual(tab);
    expect(h.ctx.state.activeTabId).toBe(tab.id);
    expect(h.ctx.state.cart).toEqual([]);
    expect(h.ctx.state.checkoutSummary).toBeNull();
    const stored = (await h.store.loadDrafts()).drafts.find((d) => d.draftKey === tab.id)!;
    expect(stored.payload.cart).toEqual([]);
  });

  it("an idle active tab is simply ready for a new bill", async () => {
    const h = await setup();
    await startNewBill(h.ctx);
    expect(h.ctx.state.notice).toBe("Bill 1 is ready for a new bill.");
    expect(labels(h)).toEqual(["Bill 1"]);
  });

  it("closing the active tab moves to the tab before it and renumbers", async () => {
    const h = await setup();
    await bill(h);
    for (let i = 2; i <= 4; i += 1) {
      await startNewBill(h.ctx);
      await bill(h, i % 2 ? 1 : 2);
    }
    const ids = h.ctx.state.tabs.map((t) => t.id);
    await switchBillTab(h.ctx, ids[2]!);
    await closeBillTab(h.ctx, ids[2]!);
    expect(h.ctx.state.activeTabId).toBe(ids[1]);
    expect(h.ctx.state.notice).toBe("Bill tab closed.");
    await switchBillTab(h.ctx, ids[0]!);
    await closeBillTab(h.ctx, ids[0]!);
    expect(h.ctx.state.activeTabId).toBe(ids[1]);
    expect(h.ctx.state.tabs.map((t) => [t.id, t.label])).toEqual([[ids[1], "Bill 1"], [ids[3], "Bill 2"]]);
    expect(await storedKeys(h)).toEqual(expect.arrayContaining([ids[1], ids[3]]));
    expect(await storedKeys(h)).toHaveLength(2);
  });

  it("the last tab cannot be closed", async () => {
    const h = await setup();
    await closeBillTab(h.ctx, "bill-1");
    expect(h.ctx.state.notice).toBe("At least one bill tab must stay open.");
    expect(labels(h)).toEqual(["Bill 1"]);
  });

  it("closing, switching and signing out first write the pending edit", async () => {
    const h = await setup();
    await bill(h);
    await startNewBill(h.ctx);
    await bill(h, 2);
    const second = h.ctx.state.activeTabId;
    await switchBillTab(h.ctx, "bill-1");

    // Close another tab while the active bill's autosave is pending.
    addProductWithFifo(h.ctx, 1);
    await closeBillTab(h.ctx, second);
    let stored = (await h.store.loadDrafts()).drafts.find((d) => d.draftKey === "bill-1")!;
    expect(stored.payload.cart[0]!.quantity).toBe(2);

    // Switch with a pending edit.
    await startNewBill(h.ctx);
    await bill(h, 2);
    const other = h.ctx.state.activeTabId;
    addProductWithFifo(h.ctx, 2);
    await switchBillTab(h.ctx, "bill-1");
    stored = (await h.store.loadDrafts()).drafts.find((d) => d.draftKey === other)!;
    expect(stored.payload.cart[0]!.quantity).toBe(2);

    // Sign-out flushes.
    addProductWithFifo(h.ctx, 1);
    await flushPendingAutosave(h.ctx);
    stored = (await h.store.loadDrafts()).drafts.find((d) => d.draftKey === "bill-1")!;
    expect(stored.payload.cart[0]!.quantity).toBe(3);
    await vi.advanceTimersByTimeAsync(1000);
  });

  it("closing the active tab keeps the last edit of the tab that comes back", async () => {
    const h = await setup();
    await bill(h);
    addProductWithFifo(h.ctx, 1);
    await startNewBill(h.ctx);
    await bill(h, 2);
    addProductWithFifo(h.ctx, 2);
    const closing = h.ctx.state.activeTabId;
    await closeBillTab(h.ctx, closing);
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.ctx.state.activeTabId).toBe("bill-1");
    expect(h.ctx.state.cart[0]).toMatchObject({ productId: 1, quantity: 2 });
    const stored = await h.store.loadDrafts();
    expect(stored.drafts.map((d) => d.draftKey)).toEqual(["bill-1"]);
    expect(stored.activeDraftKey).toBe("bill-1");
  });

  it("saves on request, clears the active draft, and does nothing while a posted invoice is edited", async () => {
    const h = await setup();
    addProductWithFifo(h.ctx, 1);
    await saveDraftNow(h.ctx);
    expect(h.ctx.state.notice).toBe("Draft snapshot saved locally.");
    expect((await h.store.loadDrafts()).drafts[0]!.lineCount).toBe(1);

    await clearActiveDraft(h.ctx);
    expect(h.ctx.state.notice).toBe("Active draft cleared.");
    expect(h.ctx.state.cart).toEqual([]);
    expect((await h.store.loadDrafts()).drafts[0]).toMatchObject({ draftKey: "bill-1", lineCount: 0 });

    h.seen.editingInvoice = true;
    await startNewBill(h.ctx);
    expect(h.ctx.state.notice).toBe("Update or cancel the current invoice edit before opening a new bill.");
    await closeBillTab(h.ctx, "bill-1");
    expect(h.ctx.state.notice).toBe("Update or cancel the current invoice edit before closing bill tabs.");
    await switchBillTab(h.ctx, "x");
    expect(h.ctx.state.notice).toBe("Update or cancel the current invoice edit before switching bill tabs.");
    await saveDraftNow(h.ctx);
    expect(h.ctx.state.notice).toBe("Update or cancel the current invoice edit before saving a draft.");
    await clearActiveDraft(h.ctx);
    expect(h.ctx.state.notice).toBe("Update or cancel the current invoice edit before clearing the draft.");
    h.ctx.state.cart = [];
    addProductWithFifo(h.ctx, 2);
    await vi.advanceTimersByTimeAsync(1000);
    expect((await h.store.loadDrafts()).drafts[0]!.lineCount).toBe(0);
  });

  it("a draft with only the default doctor counts as idle", async () => {
    const h = await setup();
    await restoreDraftTabs(h.ctx);
    expect(h.ctx.state.doctorName).toBe("Self");
    h.ctx.state.doctorName = " Self ";
    await startNewBill(h.ctx);
    expect(labels(h)).toEqual(["Bill 1"]);
    h.ctx.state.doctorName = "Dr. Anil Joseph";
    await startNewBill(h.ctx);
    expect(labels(h)).toEqual(["Bill 1", "Bill 2"]);
  });
});

describe("restoring drafts", () => {
  afterEach(() => vi.useRealTimers());

  it.each(["desktop", "browser"] as const)("comes back with the stored active tab (%s path)", async (path) => {
    const host = path === "desktop" ? await installDesktopHost() : (installBrowser(), null);
    try {
      const store = await openStore();
      const first = createHarness({ store, catalog: catalog() });
      const withWork = (productId: number) => ({
        ...createEmptyBillSnapshot(first.ctx),
        customerName: `customer ${productId}`,
      });
      await store.saveDraft("a", withWork(1), 0);
      await store.saveDraft("b", { ...withWork(2), overallDiscountValue: 20 }, 0);
      await store.saveDraft("idle", createEmptyBillSnapshot(first.ctx), 0);
      await store.saveDraft("c", withWork(3), 0);
      await store.setActiveDraftKey("b");

      const restarted = createHarness({ store, catalog: catalog() });
      restarted.ctx.state.posMaxDiscountPercent = 10;
      await restoreDraftTabs(restarted.ctx);
      expect(restarted.ctx.state.tabs).toEqual([
        { id: "a", label: "Bill 1" },
        { id: "b", label: "Bill 2" },
        { id: "c", label: "Bill 3" },
      ]);
      expect(restarted.ctx.state.activeTabId).toBe("b");
      expect(restarted.ctx.state.customerName).toBe("customer 2");
      expect(restarted.ctx.state.overallDiscountValue).toBe(10);
      expect(restarted.ctx.state.queuedDraftCount).toBe(3);
      expect((await store.loadDrafts()).drafts.map((d) => d.draftKey).sort()).toEqual(["a", "b", "c"]);
    } finally {
      host?.uninstall();
    }
  });

  it.each(["desktop", "browser"] as const)("tabs come back in the cashier's order, however recently each was saved (%s path)", async (path) => {
    const host = path === "desktop" ? await installDesktopHost() : (installBrowser(), null);
    try {
      const store = await openStore();
      const first = createHarness({ store, catalog: catalog() });
      const { ctx } = first;
      ctx.state.patientName = "one";
      await startNewBill(ctx);
      ctx.state.patientName = "two";
      await startNewBill(ctx);
      ctx.state.patientName = "three";
      const ids = ctx.state.tabs.map((tab) => tab.id);
      // Bill 1 is saved last, then Bill 2 is left active.
      await switchBillTab(ctx, ids[0]!);
      ctx.state.patientName = "one, edited";
      await saveActiveDraft(ctx);
      await switchBillTab(ctx, ids[1]!);

      const restarted = createHarness({ store, catalog: catalog() });
      await restoreDraftTabs(restarted.ctx);
      expect(restarted.ctx.state.tabs).toEqual(ids.map((id, i) => ({ id, label: `Bill ${i + 1}` })));
      expect([restarted.ctx.state.activeTabId, restarted.ctx.state.patientName]).toEqual([ids[1], "two"]);
      expect(restarted.ctx.billDrafts.get(ids[0]!)?.patientName).toBe("one, edited");
    } finally {
      host?.uninstall();
    }
  });

  it.each([
    ["the stored order", ["b", "a"], 0],
    ["an order naming a draft that is gone", ["b", "gone", "a"], 1],
  ])("writes the tab order back only when it differs from %s", async (_, order, writes) => {
    const host = await installDesktopHost();
    try {
      const store = await openStore();
      const first = createHarness({ store, catalog: catalog() });
      for (const key of ["a", "b"]) await store.saveDraft(key, { ...createEmptyBillSnapshot(first.ctx), patientName: key }, 0);
      await store.setDraftOrder(order);
      const before = host.calls.length;
      const restarted = createHarness({ store, catalog: catalog() });
      await restoreDraftTabs(restarted.ctx);
      expect(restarted.ctx.state.tabs.map((tab) => tab.id)).toEqual(["b", "a"]);
      const orderWrites = host.calls.slice(before).filter((call) => call.name === "plugin:sql|execute" && (call.args.values as unknown[] | undefined)?.[0] === `draft-order:${SCOPE}`);
      expect(orderWrites).toHaveLength(writes);
      expect((await store.loadDrafts()).tabOrder).toEqual(writes ? ["b", "a"] : order);
    } finally {
      host.uninstall();
    }
  });

  it("without a usable active key the last saved draft is active; without drafts the bill is empty", async () => {
    installBrowser();
    const store = await openStore();
    const h = createHarness({ store, catalog: catalog() });
    h.ctx.state.patientName = "left over";
    await restoreDraftTabs(h.ctx);
    expect(h.ctx.state.patientName).toBe("");
    expect(h.ctx.state.tabs).toEqual([{ id: "bill-1", label: "Bill 1" }]);
    expect(h.ctx.state.queuedDraftCount).toBe(0);

    await store.saveDraft("x", { ...createEmptyBillSnapshot(h.ctx), patientName: "x" }, 0);
    await store.saveDraft("y", { ...createEmptyBillSnapshot(h.ctx), patientName: "y" }, 0);
    await store.setActiveDraftKey("gone");
    await restoreDraftTabs(h.ctx);
    expect(h.ctx.state.activeTabId).toBe("y");
    expect(h.ctx.state.patientName).toBe("y");
  });

  it("opens at most eight tabs and keeps the rest stored", async () => {
    installBrowser();
    const store = await openStore();
    const first = createHarness({ store, catalog: catalog() });
    for (let i = 1; i <= 10; i += 1) {
      await store.saveDraft(`d${i}`, { ...createEmptyBillSnapshot(first.ctx), patientName: `p${i}` }, 0);
    }
    await store.setActiveDraftKey("d1");
    const h = createHarness({ store, catalog: catalog() });
    await restoreDraftTabs(h.ctx);
    expect(h.ctx.state.tabs.map((t) => t.id)).toEqual(["d1", "d4", "d5", "d6", "d7", "d8", "d9", "d10"]);
    expect(h.ctx.state.activeTabId).toBe("d1");
    expect(h.ctx.billDrafts.size).toBe(8);
    expect((await store.loadDrafts()).drafts).toHaveLength(10);
    await startNewBill(h.ctx);
    expect(h.ctx.state.tabs).toHaveLength(8);
  });

  it("after a scope change brings the new store's bills and drops a late answer of the old one", async () => {
    installBrowser();
    const other = "https://demo.talvex.test|store:8";
    const seed = await openStore(other);
    const h0 = createHarness({ store: seed, catalog: catalog() });
    await seed.saveDraft("s8", { ...createEmptyBillSnapshot(h0.ctx), patientName: "store eight" }, 0);

    const store = await openStore();
    let scope: string | null = SCOPE;
    const h = createHarness({ store, catalog: catalog() });
    h.ctx.operationalScope = () => scope;
    addProductWithFifo(h.ctx, 1);
    await saveActiveDraft(h.ctx);

    scope = other;
    store.setOperationalScope(other);
    h.ctx.state.tabs = [{ id: "bill-1", label: "Bill 1" }];
    h.ctx.state.activeTabId = "bill-1";
    h.ctx.billDrafts.clear();
    await restoreDraftTabs(h.ctx);
    expect(h.ctx.state.tabs).toEqual([{ id: "s8", label: "Bill 1" }]);
    expect(h.ctx.state.patientName).toBe("store eight");

    const pending = restoreDraftTabs(h.ctx);
    scope = SCOPE;
    await pending;
    expect(h.ctx.state.tabs).toEqual([{ id: "s8", label: "Bill 1" }]);
  });

  it("a finished bill keeps its lines as sold; an open one follows the catalog", async () => {
    installBrowser();
    const store = await openStore();
    const h = createHarness({ store, catalog: catalog() });
    addProductWithFifo(h.ctx, 1);
    h.ctx.state.cart[0]!.itemDiscountValue = 50;
    const open = captureBillSnapshot(h.ctx);
    const finished = { ...captureBillSnapshot(h.ctx), checkoutSummary: summary, lastInvoiceRef: "OFF-1", loyaltyRedeemPoints: 5 };
    h.ctx.state.catalog[0]!.batches[0]!.sellingPrice = 45;
    h.ctx.state.posMaxDiscountPercent = 10;

    h.ctx.billDrafts.set("bill-1", finished);
    const { loadBillTab } = await import("./tabs");
    loadBillTab(h.ctx, "bill-1");
    expect(h.ctx.state.cart[0]).toMatchObject({ rate: 40, itemDiscountValue: 50 });
    expect(h.ctx.state.loyaltyRedeemPoints).toBe(5);
    h.ctx.state.catalog[0]!.batches[0]!.availableQty = 0;
    rebindActiveCart(h.ctx);
    expect(h.ctx.state.cart[0]).toMatchObject({ rate: 40, maxQty: 50 });

    h.ctx.billDrafts.set("bill-1", open);
    loadBillTab(h.ctx, "bill-1");
    expect(h.ctx.state.cart[0]).toMatchObject({ rate: 45, itemDiscountValue: 10, maxQty: 1 });
  });
});

import { describe, expect, it, vi } from "vitest";
import { createPosApp } from "./app";
import { createAppVariables, parsePrintSettings } from "./appVariables";
import { createInitialPosState, initialPosState, posStateKeys } from "./posState";
import { isActiveScope, markInvoiceListsStale, switchOperationalScope, withinScope, type ScopeResetHooks } from "./scope";
import { readTenantSettings } from "./settings";

describe("posState", () => {
  it("has exactly the 54 keys", () => {
    const s = createInitialPosState();
    expect(Object.keys(s).sort()).toEqual([...posStateKeys].sort());
    expect(posStateKeys).toHaveLength(54);
  });

  it("shares nothing with the template or another fresh state", () => {
    const a = createInitialPosState();
    const b = createInitialPosState();
    a.catalog[0].batches[0].availableQty = 999;
    a.customers[0].name = "x";
    a.tabs[0].label = "y";
    a.posPaymentShortcuts.cash = "F9";
    a.expandedBatchProductIds.push(1);
    a.batchSearchByProductId["1"] = "z";
    expect(b.catalog[0].batches[0].availableQty).not.toBe(999);
    expect(initialPosState.catalog[0].batches[0].availableQty).not.toBe(999);
    expect([b.customers[0].name, b.tabs[0].label, b.posPaymentShortcuts.cash]).toEqual([initialPosState.customers[0].name, "Bill 1", "F2"]);
    expect(b.expandedBatchProductIds).toEqual([]);
    expect(b.batchSearchByProductId).toEqual({});
    expect(a.customers[0].isDefault && a.doctors[0].isDefault).toBe(true);
  });
});

describe("readTenantSettings", () => {
  it("keeps everything when no settings object came", () => {
    expect(readTenantSettings(null)).toBeNull();
    expect(readTenantSettings(undefined)).toBeNull();
  });

  it("uses the missing-setting values for an empty object", () => {
    const { state, closure } = readTenantSettings({})!;
    expect(state).toMatchObject({
      posPricesIncludeGst: false, loyaltyEnabled: false, loyaltyMinimumBillAmount: 0, loyaltyMaxRedeemPerBill: 0,
      posMaxDiscountPercent: 100, loyaltyEarnAmountPerPoint: 100, loyaltyRedeemValuePerPoint: 1, customerPhoneDigits: null,
      posDiscountMode: "overall_only", posPaymentShortcuts: { cash: null, card: null, upi: null, credit: null },
      posPaymentEntryShortcut: "ENTER", posProductSearchShortcut: null, posCustomerShortcut: null, posNewBillShortcut: "ALT+N",
    });
    expect(closure.cashSessionDailyCloseRequired).toBe(true);
  });

  it.each([
    [150, 100], [-5, 0], ["abc", 100], ["", 0], [null, 100], ["40", 40], [true, 100],
  ])("max discount %j gives %s", (value, pct) => {
    expect(readTenantSettings({ pos_max_discount_percent: value })!.state.posMaxDiscountPercent).toBe(pct);
  });

  it("counts JSON null as missing for every numeric setting", () => {
    const { state } = readTenantSettings({
      loyalty_earn_amount_per_point: null, loyalty_redeem_value_per_point: null,
      loyalty_minimum_bill_amount: null, loyalty_max_redeem_per_bill: null, customer_phone_digits: null,
    })!;
    expect([state.loyaltyEarnAmountPerPoint, state.loyaltyRedeemValuePerPoint, state.loyaltyMinimumBillAmount, state.loyaltyMaxRedeemPerBill, state.customerPhoneDigits])
      .toEqual([100, 1, 0, 0, null]);
  });

  it.each([
    [{ customer_phone_digits: 10 }, "customerPhoneDigits", 10],
    [{ customer_phone_digits: "10" }, "customerPhoneDigits", null],
    [{ pos_new_bill_shortcut: "" }, "posNewBillShortcut", null],
    [{ pos_new_bill_shortcut: null }, "posNewBillShortcut", null],
    [{ pos_new_bill_shortcut: " ctrl+b " }, "posNewBillShortcut", "CTRL+B"],
    [{ pos_payment_entry_shortcut: "" }, "posPaymentEntryShortcut", "ENTER"],
    [{ loyalty_earn_amount_per_point: 0 }, "loyaltyEarnAmountPerPoint", 100],
    [{ loyalty_earn_amount_per_point: 0.001 }, "loyaltyEarnAmountPerPoint", 0.01],
    [{ loyalty_redeem_value_per_point: "x" }, "loyaltyRedeemValuePerPoint", 1],
    [{ loyalty_max_redeem_per_bill: 300 }, "loyaltyMaxRedeemPerBill", 300],
    [{ pos_discount_mode: "both" }, "posDiscountMode", "both"],
  ])("%j", (settings, key, value) => {
    expect((readTenantSettings(settings)!.state as Record<string, unknown>)[key]).toEqual(value);
  });

  it("takes the tenant time zone, else the system's", () => {
    expect(readTenantSettings({ timezone: " Asia/Kolkata " })!.closure.tenantTimeZone).toBe("Asia/Kolkata");
    expect(readTenantSettings({ timezone: "" })!.closure.tenantTimeZone).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
  });
});

function setup() {
  const app = createPosApp({
    createLocalStore: () => ({ scope: null as string | null }),
    createSalesSyncRunner: (store) => ({ store }),
    createTenantClient: () => ({}),
    readPrintSettingsText: () => "{broken",
    readLoginForm: () => ({ baseUrl: "https://t.example", email: "a@b.c", password: "leak" }),
    timeZone: "Asia/Kolkata",
  });
  const calls: string[] = [];
  const hooks: ScopeResetHooks = {
    cancelAutosave: () => calls.push("cancelAutosave"),
    closePostedInvoice: () => calls.push("closePostedInvoice"),
    applyEmptyBill: () => {
      calls.push(`applyEmptyBill:${app.posState.tabs.length}`);
      app.posState.cart = [];
      app.posState.selectedDoctorId = 1;
      app.posState.doctorName = "Self";
    },
    closePrintPreview: () => calls.push("closePrintPreview"),
    setOperationalScope: (scope) => {
      app.localStore.scope = scope;
      calls.push(`setOperationalScope:${scope}`);
    },
  };
  return { app, calls, ctx: { posState: app.posState, vars: app.vars, hooks } };
}

describe("createPosApp", () => {
  it("starts the variables at their initial values", () => {
    const { app } = setup();
    expect(app.vars.printSettings).toEqual({ color: true });
    expect(app.vars.loginForm).toEqual({ baseUrl: "https://t.example", email: "a@b.c", password: "" });
    expect(app.vars.cashSessionFilterDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect(app.vars.operationalScope).toBeNull();
    expect(app.vars.userPermissions).toEqual({ customersCreate: true, doctorsCreate: true, salesDelete: false, salesVoid: false });
    expect(parsePrintSettings('{"color":false}')).toEqual({ color: false });
    expect(createAppVariables({ tenantTimeZone: "Asia/Kolkata", now: new Date("2024-07-22T20:00:00Z") }).cashSessionFilterDate).toBe("2024-07-23");
  });
});

describe("operational scope", () => {
  it("does nothing when the scope is unchanged", () => {
    const { ctx, calls } = setup();
    expect(switchOperationalScope(ctx, "https://t|store:1")).toBe(true);
    ctx.posState.tabs.push({ id: "x", label: "Bill 2" });
    ctx.vars.billDrafts.set("x", {} as never);
    calls.length = 0;
    expect(switchOperationalScope(ctx, "https://t|store:1")).toBe(false);
    expect(calls).toEqual([]);
    expect(ctx.posState.tabs).toHaveLength(2);
    expect(ctx.vars.billDrafts.size).toBe(1);
  });

  it("resets in order, leaves one tab without a doctor and zero counters", () => {
    const { ctx, calls, app } = setup();
    ctx.posState.tabs = [{ id: "a", label: "Bill 1" }, { id: "b", label: "Bill 2" }];
    ctx.posState.pendingSyncCount = 4;
    ctx.vars.workspace = "invoices";
    ctx.vars.invoiceListSearch = "kept";
    ctx.vars.salesReturnListRequestSeq = 5;
    ctx.vars.toastTimer = setTimeout(() => undefined, 10_000);
    ctx.vars.newCustomerForm.name = "Typed";
    ctx.vars.paymentEntryOpen = true;
    const settings = ctx.posState.posMaxDiscountPercent;
    expect(switchOperationalScope(ctx, "s2")).toBe(true);
    expect(calls).toEqual(["cancelAutosave", "closePostedInvoice", "applyEmptyBill:1", "closePrintPreview", "setOperationalScope:s2"]);
    expect(ctx.posState.tabs).toEqual([{ id: "bill-1", label: "Bill 1" }]);
    expect([ctx.posState.selectedDoctorId, ctx.posState.doctorName]).toEqual([null, ""]);
    expect([ctx.posState.pendingSyncCount, ctx.posState.failedSyncCount, ctx.posState.queuedDraftCount]).toEqual([0, 0, 0]);
    expect(ctx.vars.workspace).toBe("sales");
    expect(ctx.vars.invoiceListSearch).toBe("kept");
    expect(ctx.vars.salesReturnListRequestSeq).toBe(6);
    expect(ctx.vars.toastTimer).toBeNull();
    expect(ctx.vars.newCustomerForm.name).toBe("");
    expect(ctx.vars.paymentEntryOpen).toBe(false);
    expect(ctx.posState.posMaxDiscountPercent).toBe(settings);
    expect(app.localStore.scope).toBe("s2");
    expect(ctx.vars.operationalScope).toBe("s2");
  });

  it("drops a sales-return page that answers after a store switch", async () => {
    const { ctx } = setup();
    switchOperationalScope(ctx, "s1");
    let release!: (rows: string[]) => void;
    const seq = ++ctx.vars.salesReturnListRequestSeq;
    const pending = withinScope(
      ctx.vars,
      () => new Promise<string[]>((r) => (release = r)),
      (rows) => (ctx.vars.salesReturnList = rows),
      () => ctx.vars.salesReturnListRequestSeq === seq,
    );
    switchOperationalScope(ctx, "s2");
    const newSeq = ++ctx.vars.salesReturnListRequestSeq;
    expect(newSeq).not.toBe(seq);
    release(["old"]);
    expect(await pending).toBe(false);
    expect(ctx.vars.salesReturnList).toEqual([]);
    expect(isActiveScope(ctx.vars, "s1")).toBe(false);
    expect(isActiveScope(ctx.vars, "s2")).toBe(true);
    expect(isActiveScope(ctx.vars, null)).toBe(false);
  });

  it("keeps the invoice list stale when a bill is finalised during its load", async () => {
    const { ctx } = setup();
    switchOperationalScope(ctx, "s1");
    const version = ctx.vars.invoiceListVersion;
    markInvoiceListsStale(ctx.vars);
    expect(ctx.vars.invoiceListVersion).toBe(version + 1);
    expect([ctx.vars.invoiceListStale, ctx.vars.invoiceListRequestedAt, ctx.vars.cashSessionsLoadedAt]).toEqual([true, 0, 0]);
    const apply = vi.fn();
    expect(await withinScope(ctx.vars, async () => 1, apply)).toBe(true);
    expect(apply).toHaveBeenCalledWith(1);
  });
});

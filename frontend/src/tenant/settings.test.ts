import { describe, expect, it } from "vitest";
import { applyTenantContext, applyTenantSettings } from "./context";
import { makeHarness, payload } from "./testing/harness";

describe("applyTenantSettings", () => {
  it.each([
    [{ pos_max_discount_percent: 150 }, "posMaxDiscountPercent", 100],
    [{ pos_max_discount_percent: -5 }, "posMaxDiscountPercent", 0],
    [{ pos_max_discount_percent: "abc" }, "posMaxDiscountPercent", 100],
    [{ pos_max_discount_percent: null }, "posMaxDiscountPercent", 100],
    [{ pos_max_discount_percent: 37.5 }, "posMaxDiscountPercent", 37.5],
    [{ loyalty_earn_amount_per_point: 0 }, "loyaltyEarnAmountPerPoint", 100],
    [{ loyalty_earn_amount_per_point: 0.001 }, "loyaltyEarnAmountPerPoint", 0.01],
    [{ loyalty_redeem_value_per_point: "x" }, "loyaltyRedeemValuePerPoint", 1],
    [{ loyalty_redeem_value_per_point: 2 }, "loyaltyRedeemValuePerPoint", 2],
    [{ loyalty_minimum_bill_amount: -10 }, "loyaltyMinimumBillAmount", 0],
    [{ loyalty_max_redeem_per_bill: "bad" }, "loyaltyMaxRedeemPerBill", 0],
    [{}, "posNewBillShortcut", "ALT+N"],
    [{ pos_new_bill_shortcut: "" }, "posNewBillShortcut", null],
    [{ pos_new_bill_shortcut: " ctrl+b " }, "posNewBillShortcut", "CTRL+B"],
    [{}, "posPaymentEntryShortcut", "ENTER"],
    [{ pos_discount_mode: "both" }, "posDiscountMode", "both"],
    [{ pos_discount_mode: "weird" }, "posDiscountMode", "overall_only"],
    [{ customer_phone_digits: "10" }, "customerPhoneDigits", null],
    [{ customer_phone_digits: 10 }, "customerPhoneDigits", 10],
  ])("%j gives %s = %j", (settings, key, expected) => {
    const { app } = makeHarness();
    applyTenantSettings(app, settings);
    expect((app.state as unknown as Record<string, unknown>)[key]).toEqual(expected);
  });

  it("changes nothing for a missing settings object, and drops the cash-session state when they are switched off", () => {
    const { app } = makeHarness();
    applyTenantSettings(app, { pos_max_discount_percent: 20, cash_sessions_enabled: true, timezone: " Asia/Dubai " });
    app.vars.cashSessionState = { current: null };
    applyTenantSettings(app, null);
    expect(app.state.posMaxDiscountPercent).toBe(20);
    expect(app.vars.cashSessionsEnabled).toBe(true);
    expect(app.vars.tenantTimeZone).toBe("Asia/Dubai");
    applyTenantSettings(app, { cash_sessions_enabled: 0, cash_session_daily_close_required: null });
    expect(app.vars.cashSessionState).toBeNull();
    expect(app.vars.cashSessionDailyCloseRequired).toBe(true);
  });

  it("clamps the open bill after new limits", () => {
    let clamped = 0;
    const { app } = makeHarness({ hooks: { clampOpenBill: () => (clamped += 1) } });
    applyTenantSettings(app, { pos_max_discount_percent: 5 });
    expect(clamped).toBe(1);
  });
});

describe("applyTenantContext", () => {
  it("takes the store, supplier state and notice from the payload", () => {
    const { app } = makeHarness();
    app.state.placeOfSupply = "";
    applyTenantContext(app, payload({ selected_store: { id: 1, name: "Indiranagar", state: "", gst_no: "29ABCDE1234F1Z5" } }));
    expect(app.state.storeName).toBe("Indiranagar");
    expect(app.state.supplierStateCode).toBe("29");
    expect(app.state.placeOfSupply).toBe("29");
    expect(app.state.notice).toBe("Asha is ready in Indiranagar.");
    applyTenantContext(app, payload({ selected_store: null, tenant: { domain: "", industry_type: null } }));
    expect(app.state.storeName).toBe("Indiranagar");
    expect(app.state.tenantHost).toBe("sunrise.example");
    expect(app.state.tenantIndustry).toBe("pharmacy");
    expect(app.state.notice).toBe("Select a store to continue in Desktop POS.");
  });
});

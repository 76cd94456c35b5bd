// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CheckoutContext } from "../../checkout";
import type { InvoiceContext } from "../../invoices";
import type { PartiesStore, PartiesTenantApi } from "../../parties";
import { createRegistries } from "../handlers";
import { createTestShell, type TestShell } from "../testing/harness";
import { createPartiesContext, registerParties } from "./parties";

let t: TestShell;

beforeEach(() => {
  vi.useFakeTimers();
  t = createTestShell();
  t.ctx.registries.handlers = createRegistries().handlers;
  const { state } = t.ctx;
  state.customers = [
    { id: 1, name: "Walk In", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false },
    { id: 2, name: "Asha", phone: "9876543210", state: "27", loyaltyPointsBalance: 12, address: "", isDefault: true },
  ];
  state.doctors = [{ id: 7, name: "Dr. Rao", phone: "", address: "", specialty: "GP", isDefault: true }];
  const checkout = { state, vars: t.ctx.vars, hooks: {} } as unknown as CheckoutContext;
  registerParties(t.ctx, createPartiesContext(t.ctx, checkout, {} as PartiesStore, {} as PartiesTenantApi, {} as InvoiceContext));
  t.ctx.vars.screenPhase = "ready";
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the bill's parties", () => {
  it("the defaults select customer and doctor; the pencils reopen their searches and keep the choice", async () => {
    const h = t.ctx.registries.handlers;
    const { state, vars } = t.ctx;
    const focus = vi.spyOn(t.ctx, "setPendingFocus");
    await h.selectDefaultCustomer?.();
    expect([state.selectedCustomerId, state.customerName, state.placeOfSupply, vars.customerSearchOpen]).toEqual([2, "9876543210", "27", false]);
    await h.selectDefaultDoctor?.();
    expect([state.selectedDoctorId, state.doctorName, state.notice]).toEqual([7, "Dr. Rao", "Doctor selected: Dr. Rao."]);

    await h.editCustomerSearch?.();
    expect([state.selectedCustomerId, state.customerName, vars.customerSearchOpen]).toEqual([2, "", true]);
    expect(document.activeElement?.getAttribute("data-customer-input")).toBe("true");
    await h.editDoctorSearch?.();
    expect([state.selectedDoctorId, state.doctorName, vars.doctorSearchOpen]).toEqual([7, "", true]);
    expect(focus.mock.calls.map((c) => c[0])).toEqual(["use-customer", "discount-input", "customer-input", "doctor-input"]);
  });
});

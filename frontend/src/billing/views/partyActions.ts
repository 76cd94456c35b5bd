// Choosing the bill's customer and doctor from the billing screen. The
// parties subsystem may register its own routines under the same names later.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { FocusTarget } from "../context";
import { setPlaceOfSupplyFromCustomer } from "./placeOfSupply";

export interface PartyActionContext {
  state: PosState;
  vars: AppVariables;
  render(): void;
  setPendingFocus(target: FocusTarget): void;
  scheduleAutosave(): void;
  clampRedeemPoints(points: unknown): number;
}

export function selectCustomer(ctx: PartyActionContext, customerId: number): void {
  const { state, vars } = ctx;
  const customer = state.customers.find((c) => c.id === Number(customerId));
  if (!customer) return;
  state.selectedCustomerId = customer.id;
  setPlaceOfSupplyFromCustomer(state, vars, customer);
  state.customerName = (customer.phone ?? "").trim() !== "" ? customer.phone : customer.name;
  state.loyaltyRedeemPoints = ctx.clampRedeemPoints(state.loyaltyRedeemPoints);
  vars.customerSearchOpen = false;
  vars.customerTransactionsOpen = false;
  state.notice = `Customer selected: ${customer.name}.`;
  ctx.setPendingFocus("use-customer");
  ctx.scheduleAutosave();
  ctx.render();
}

export function selectDoctor(ctx: PartyActionContext, doctorId: number): void {
  const { state, vars } = ctx;
  const doctor = state.doctors.find((d) => d.id === Number(doctorId));
  if (!doctor) return;
  state.selectedDoctorId = doctor.id;
  state.doctorName = doctor.name;
  vars.doctorSearchOpen = false;
  state.notice = `Doctor selected: ${doctor.name}.`;
  ctx.setPendingFocus("discount-input");
  ctx.scheduleAutosave();
  ctx.render();
}

export function selectDefaultCustomer(ctx: PartyActionContext): void {
  const customer = ctx.state.customers.find((c) => c.isDefault);
  if (customer) selectCustomer(ctx, customer.id);
}

export function selectDefaultDoctor(ctx: PartyActionContext): void {
  const doctor = ctx.state.doctors.find((d) => d.isDefault);
  if (doctor) selectDoctor(ctx, doctor.id);
}

export function editCustomerSearch(ctx: PartyActionContext): void {
  ctx.vars.customerSearchOpen = true;
  ctx.vars.customerTransactionsOpen = false;
  ctx.state.customerName = "";
  ctx.setPendingFocus("customer-input");
  ctx.render();
}

export function editDoctorSearch(ctx: PartyActionContext): void {
  ctx.vars.doctorSearchOpen = true;
  ctx.state.doctorName = "";
  ctx.setPendingFocus("doctor-input");
  ctx.render();
}

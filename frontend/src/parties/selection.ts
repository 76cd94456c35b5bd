// Choosing the bill's customer and doctor, and opening their searches again.
import { getDefaultCustomer, getDefaultDoctor } from "../checkout/clamps";
import { resetCustomerTransactions } from "../state/scope";
import type { Customer } from "../state/types";
import type { PartiesContext } from "./context";

/** The customer becomes the bill's: place of supply, field text and points follow it; search and history close. */
export function applyCustomerToBill(ctx: PartiesContext, customer: Customer, redeemPoints: "clamp" | "zero"): void {
  const { state, vars, hooks } = ctx;
  state.selectedCustomerId = customer.id;
  hooks.setPlaceOfSupplyFromCustomer(customer);
  state.customerName = String(customer.phone ?? "").trim() !== "" ? customer.phone : customer.name;
  state.loyaltyRedeemPoints = redeemPoints === "zero" ? 0 : hooks.clampRedeemPoints(state.loyaltyRedeemPoints);
  vars.customerSearchOpen = false;
  closeHistoryState(ctx);
}

/** The history panel closed and emptied; answers still on their way are dropped. */
export function closeHistoryState(ctx: PartiesContext): void {
  ctx.vars.customerTransactionsOpen = false;
  resetCustomerTransactions(ctx.vars);
  ctx.history.list += 1;
  ctx.history.detail += 1;
}

export function selectCustomer(ctx: PartiesContext, customerId: number): void {
  const customer = ctx.state.customers.find((c) => c.id === Number(customerId));
  if (!customer) return;
  applyCustomerToBill(ctx, customer, "clamp");
  ctx.state.notice = `Customer selected: ${customer.name}.`;
  ctx.hooks.setPendingFocus("use-customer");
  ctx.hooks.scheduleAutosave();
  ctx.hooks.render();
}

export function selectDoctor(ctx: PartiesContext, doctorId: number): void {
  const doctor = ctx.state.doctors.find((d) => d.id === Number(doctorId));
  if (!doctor) return;
  ctx.state.selectedDoctorId = doctor.id;
  ctx.state.doctorName = doctor.name;
  ctx.vars.doctorSearchOpen = false;
  ctx.state.notice = `Doctor selected: ${doctor.name}.`;
  ctx.hooks.setPendingFocus("discount-input");
  ctx.hooks.scheduleAutosave();
  ctx.hooks.render();
}

export function selectDefaultCustomer(ctx: PartiesContext): void {
  const customer = getDefaultCustomer(ctx);
  if (customer) selectCustomer(ctx, customer.id);
}

export function selectDefaultDoctor(ctx: PartiesContext): void {
  const doctor = getDefaultDoctor(ctx);
  if (doctor) selectDoctor(ctx, doctor.id);
}

/** The selected customer stays selected until the typed text differs from its name. */
export function editCustomerSearch(ctx: PartiesContext): void {
  ctx.vars.customerSearchOpen = true;
  closeHistoryState(ctx);
  ctx.state.customerName = "";
  ctx.hooks.setPendingFocus("customer-input");
  ctx.hooks.render();
}

export function editDoctorSearch(ctx: PartiesContext): void {
  ctx.vars.doctorSearchOpen = true;
  ctx.state.doctorName = "";
  ctx.hooks.setPendingFocus("doctor-input");
  ctx.hooks.render();
}

// What the customer and doctor fields show, as the parties subsystem rules it;
// without it the fields offer neither suggestions nor quick creation.
import type { Customer, Doctor } from "../../state/types";
import type { SalesViewContext } from "./context";

export function customerSuggestions(ctx: SalesViewContext): Customer[] {
  return ctx.customerSuggestions?.() ?? [];
}

export function doctorSuggestions(ctx: SalesViewContext): Doctor[] {
  return ctx.doctorSuggestions?.() ?? [];
}

export function canQuickCreateCustomer(ctx: SalesViewContext): boolean {
  return ctx.canQuickCreateCustomer?.() ?? false;
}

export function canQuickCreateDoctor(ctx: SalesViewContext): boolean {
  return (ctx.canQuickCreateDoctor?.() ?? false) && !(ctx.isCreatingDoctor?.() ?? false);
}

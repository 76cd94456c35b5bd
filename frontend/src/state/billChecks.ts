// The checks a bill passes before it is paid or, as an edited invoice, sent
// back: the same rules in the same order, each with its caller's sentence.
import { normalizeStateCode } from "./gstStates";
import type { PosState } from "./posState";
import { computeCartTotals, type TotalsState } from "./totals";

export interface BillCheckTexts {
  emptyCart: string;
  noCustomer: string;
  noPlaceOfSupply: string;
  noPatient: string;
  noDoctor: string;
}

type BillCheckState = Omit<TotalsState, "cart"> & Pick<PosState, "cart" | "selectedCustomerId" | "placeOfSupply" | "tenantIndustry" | "patientName" | "doctorName">;

/** The first problem of the bill, checked in order, or null; `serials` checks the serial units. */
export function firstBillProblem(s: BillCheckState, serials: () => string | null, texts: BillCheckTexts): string | null {
  if (s.cart.length === 0) return texts.emptyCart;
  const serial = serials();
  if (serial) return serial;
  if (s.selectedCustomerId === null || s.selectedCustomerId === undefined) return texts.noCustomer;
  if (computeCartTotals(s).gstAmount > 0 && normalizeStateCode(s.placeOfSupply) === "") return texts.noPlaceOfSupply;
  const pharmacy = s.tenantIndustry === "pharmacy";
  if (pharmacy && s.patientName.trim() === "") return texts.noPatient;
  if (pharmacy && s.cart.some((line) => line.rxRequired) && s.doctorName.trim() === "") return texts.noDoctor;
  return null;
}

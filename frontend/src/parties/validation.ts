// The add-customer form's checks: one sentence per field, on the trimmed values.
import type { NewCustomerForm } from "../state/appVariables";
import { gstStates, normalizeStateCode } from "../state/gstStates";
import type { Customer } from "../state/types";

export type CustomerFormField = "name" | "phone" | "email" | "gstNo" | "state";
export type CustomerFormErrors = Partial<Record<CustomerFormField, string>>;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const GSTIN = /^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z]Z[0-9A-Z]$/;
const stateCodes = new Set(gstStates.map((s) => s.code));

/** The state code a GSTIN begins with: two digits that name a GST state, else empty text. */
export function gstinStateCode(gstNo: string): string {
  const head = gstNo.trim().slice(0, 2);
  return /^[0-9]{2}$/.test(head) && stateCodes.has(head) ? head : "";
}

export interface ValidationContext {
  customers: readonly Customer[];
  phoneDigits: number | null;
}

export function validateNewCustomer(form: NewCustomerForm, ctx: ValidationContext): CustomerFormErrors {
  const errors: CustomerFormErrors = {};
  const name = form.name.trim();
  const phone = form.phone.trim();
  const email = form.email.trim();
  const gstNo = form.gstNo.trim().toUpperCase();
  const chosen = form.state.trim();

  if (name === "") errors.name = "Customer name is required.";
  else if (name.length > 255) errors.name = "Customer name must be 255 characters or fewer.";

  if (phone === "") errors.phone = "Phone number is required.";
  else if (phone.length > 20) errors.phone = "Phone number must be 20 characters or fewer.";
  else if (ctx.phoneDigits && !new RegExp(`^[0-9]{${ctx.phoneDigits}}$`).test(phone)) {
    errors.phone = `Phone number must be ${ctx.phoneDigits} digits.`;
  } else if (ctx.customers.some((c) => String(c.phone ?? "").trim() === phone)) errors.phone = "Phone number already exists.";

  if (email !== "") {
    if (!EMAIL.test(email)) errors.email = "Email must be a valid email address.";
    else if (ctx.customers.some((c) => String(c.email ?? "").trim().toLowerCase() === email.toLowerCase())) {
      errors.email = "Email already exists.";
    }
  }

  const gstState = gstNo === "" ? "" : gstinStateCode(gstNo);
  if (gstNo !== "") {
    if (gstState === "") errors.gstNo = "The GSTIN must begin with a valid Indian state code.";
    else if (!GSTIN.test(gstNo)) errors.gstNo = "Enter a valid 15-character GSTIN.";
  }

  const chosenCode = chosen === "" ? "" : normalizeStateCode(chosen);
  if (chosen !== "" && chosenCode === "") errors.state = "Select a valid state or union territory.";
  else if (chosenCode !== "" && gstState !== "" && chosenCode !== gstState) {
    errors.state = "The selected state must match the state code in the GSTIN.";
  }
  return errors;
}

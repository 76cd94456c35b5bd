// Suggestions for the customer and doctor fields, and when the search offers
// to create a new one from what was typed.
import { customerSuggestionLimit, doctorSuggestionLimit } from "../state/constants";
import { normalizeSearchText } from "../state/search";
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { Customer, Doctor } from "../state/types";

type Parties = { state: PosState; vars: AppVariables };

const joined = (values: unknown[]): string =>
  normalizeSearchText(values.map((v) => (v === null || v === undefined ? "" : String(v))).join(" "));

function matching<T>(list: readonly T[], text: string, fields: (item: T) => unknown[], limit: number): T[] {
  const term = normalizeSearchText(text);
  if (term.length < 2) return [];
  const out: T[] = [];
  for (const item of list) {
    if (!joined(fields(item)).includes(term)) continue;
    out.push(item);
    if (out.length >= limit) break;
  }
  return out;
}

export function customerSuggestions(ctx: Parties): Customer[] {
  if (!ctx.vars.customerSearchOpen) return [];
  return matching(ctx.state.customers, ctx.state.customerName, (c) => [c.name, c.phone, c.address], customerSuggestionLimit);
}

export function doctorSuggestions(ctx: Parties): Doctor[] {
  if (!ctx.vars.doctorSearchOpen) return [];
  return matching(ctx.state.doctors, ctx.state.doctorName, (d) => [d.name, d.phone, d.address, d.specialty], doctorSuggestionLimit);
}

/** ASCII digits only: exactly the required count when one is set, else 3 to 20. */
export function isPhoneLikeSearch(text: string, requiredDigits: number | null): boolean {
  const t = String(text ?? "").trim();
  if (!/^[0-9]+$/.test(t)) return false;
  return requiredDigits ? t.length === requiredDigits : t.length >= 3 && t.length <= 20;
}

const phoneOf = (c: Customer | undefined): string => String(c?.phone ?? "").trim();

export function canQuickCreateCustomer(ctx: Parties): boolean {
  const { state, vars } = ctx;
  const text = state.customerName.trim();
  if (!vars.userPermissions.customersCreate || !isPhoneLikeSearch(text, state.customerPhoneDigits)) return false;
  const selected = state.customers.find((c) => c.id === state.selectedCustomerId);
  if (selected && phoneOf(selected) === text) return false;
  return !customerSuggestions(ctx).some((c) => phoneOf(c) === text);
}

export function canQuickCreateDoctor(ctx: Parties): boolean {
  return ctx.vars.userPermissions.doctorsCreate && ctx.state.doctorName.trim() !== "";
}

// Suggestions and quick-creation checks for the customer and doctor fields,
// used unless the parties subsystem supplies its own.
import { customerSuggestionLimit, doctorSuggestionLimit } from "../../state/constants";
import { normalizeSearchText } from "../../state/search";
import type { Customer, Doctor } from "../../state/types";
import type { SalesViewContext } from "./context";

function matching<T>(list: readonly T[], text: string, fields: (item: T) => unknown[], limit: number): T[] {
  const term = normalizeSearchText(text);
  if (term.length < 2) return [];
  const out: T[] = [];
  for (const item of list) {
    if (normalizeSearchText(fields(item).map((v) => (v === null || v === undefined ? "" : String(v))).join(" ")).includes(term)) {
      out.push(item);
      if (out.length >= limit) break;
    }
  }
  return out;
}

export function customerSuggestions(ctx: SalesViewContext): Customer[] {
  if (ctx.customerSuggestions) return ctx.customerSuggestions();
  if (!ctx.vars.customerSearchOpen) return [];
  return matching(ctx.state.customers, ctx.state.customerName, (c) => [c.name, c.phone, c.address], customerSuggestionLimit);
}

export function doctorSuggestions(ctx: SalesViewContext): Doctor[] {
  if (ctx.doctorSuggestions) return ctx.doctorSuggestions();
  if (!ctx.vars.doctorSearchOpen) return [];
  return matching(ctx.state.doctors, ctx.state.doctorName, (d) => [d.name, d.phone, d.address, d.specialty], doctorSuggestionLimit);
}

export function isPhoneLikeSearch(text: string, digits: number | null): boolean {
  const t = text.trim();
  if (!/^[0-9]+$/.test(t)) return false;
  return digits ? t.length === digits : t.length >= 3 && t.length <= 20;
}

export function canQuickCreateCustomer(ctx: SalesViewContext, suggestions: readonly Customer[]): boolean {
  if (ctx.canQuickCreateCustomer) return ctx.canQuickCreateCustomer();
  const text = ctx.state.customerName.trim();
  if (!ctx.vars.userPermissions.customersCreate || !isPhoneLikeSearch(text, ctx.state.customerPhoneDigits)) return false;
  const selected = ctx.state.customers.find((c) => c.id === ctx.state.selectedCustomerId);
  if (selected && (selected.phone ?? "").trim() === text) return false;
  return !suggestions.some((c) => (c.phone ?? "").trim() === text);
}

export function canQuickCreateDoctor(ctx: SalesViewContext): boolean {
  if (ctx.canQuickCreateDoctor) return ctx.canQuickCreateDoctor();
  return ctx.vars.userPermissions.doctorsCreate && ctx.state.doctorName.trim() !== "";
}

// Tenant settings as the state holds them. A setting sent as JSON null counts as missing.
import { clampPercent } from "./money";
import type { PaymentShortcuts, PosState } from "./posState";
import { normalizeShortcut } from "./shortcuts";
import { normalizeDiscountMode } from "./totals";
import type { TenantSettings } from "./types";

export type PosSettingKey =
  | "customerPhoneDigits"
  | "posDiscountMode"
  | "posMaxDiscountPercent"
  | "posPricesIncludeGst"
  | "loyaltyEnabled"
  | "loyaltyEarnAmountPerPoint"
  | "loyaltyRedeemValuePerPoint"
  | "loyaltyMinimumBillAmount"
  | "loyaltyMaxRedeemPerBill"
  | "posPaymentShortcuts"
  | "posPaymentEntryShortcut"
  | "posProductSearchShortcut"
  | "posCustomerShortcut"
  | "posNewBillShortcut"
  | "allowSellingPriceOverrideMrp";

export type PosSettings = Pick<PosState, PosSettingKey>;

/** Settings that live beside the state rather than in it. */
export interface ClosureSettings {
  tenantTimeZone: string;
  cashSessionsEnabled: boolean;
  cashSessionDailyCloseRequired: boolean;
}

export interface ReadSettings {
  state: PosSettings;
  closure: ClosureSettings;
}

/** The machine's time zone name, else "UTC". */
export function systemTimeZone(): string {
  try {
    const zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    return typeof zone === "string" && zone.trim() !== "" ? zone : "UTC";
  } catch {
    return "UTC";
  }
}

function present(settings: TenantSettings, key: string): boolean {
  const v = settings[key];
  return v !== undefined && v !== null;
}

/** A number from a present setting; non-numbers give NaN so each rule can pick its fallback. */
function numeric(settings: TenantSettings, key: string): number {
  if (!present(settings, key)) return Number.NaN;
  const v = settings[key];
  if (typeof v === "boolean") return Number.NaN;
  return typeof v === "number" ? v : Number(v);
}

function atLeastPerPoint(n: number, fallback: number): number {
  if (!Number.isFinite(n) || n === 0) return fallback;
  return Math.max(0.01, n);
}

function nonNegative(n: number): number {
  return Number.isFinite(n) ? Math.max(0, n) : 0;
}

/** Tenant time zone: the trimmed setting, else the system's, else "UTC". */
export function tenantTimeZoneFromSettings(settings: TenantSettings | null | undefined): string {
  const tz = settings?.timezone;
  if (typeof tz === "string" && tz.trim() !== "") return tz.trim();
  return systemTimeZone();
}

/**
 * Reads a present settings object. Returns null when the server sent no settings
 * object, in which case every setting keeps its current value.
 */
export function readTenantSettings(settings: TenantSettings | null | undefined): ReadSettings | null {
  if (settings === null || settings === undefined || typeof settings !== "object" || Array.isArray(settings)) {
    return null;
  }
  const s = settings;
  const maxPercentRaw = numeric(s, "pos_max_discount_percent");
  const posPaymentShortcuts: PaymentShortcuts = {
    cash: normalizeShortcut(s.pos_cash_shortcut),
    card: normalizeShortcut(s.pos_card_shortcut),
    upi: normalizeShortcut(s.pos_upi_shortcut),
    credit: normalizeShortcut(s.pos_credit_shortcut),
  };
  // An explicit null or empty new-bill shortcut switches the key off; only an absent key gives the default.
  const newBill = Object.prototype.hasOwnProperty.call(s, "pos_new_bill_shortcut") && s.pos_new_bill_shortcut !== undefined
    ? normalizeShortcut(s.pos_new_bill_shortcut)
    : "ALT+N";
  const phoneDigits = s.customer_phone_digits;
  return {
    state: {
      customerPhoneDigits: typeof phoneDigits === "number" && Number.isFinite(phoneDigits) ? phoneDigits : null,
      posDiscountMode: normalizeDiscountMode(s.pos_discount_mode),
      posMaxDiscountPercent: Number.isFinite(maxPercentRaw) ? clampPercent(maxPercentRaw) : 100,
      posPricesIncludeGst: Boolean(s.pos_prices_include_gst),
      loyaltyEnabled: Boolean(s.loyalty_enabled),
      loyaltyEarnAmountPerPoint: atLeastPerPoint(numeric(s, "loyalty_earn_amount_per_point"), 100),
      loyaltyRedeemValuePerPoint: atLeastPerPoint(numeric(s, "loyalty_redeem_value_per_point"), 1),
      loyaltyMinimumBillAmount: nonNegative(numeric(s, "loyalty_minimum_bill_amount")),
      loyaltyMaxRedeemPerBill: nonNegative(numeric(s, "loyalty_max_redeem_per_bill")),
      posPaymentShortcuts,
      posPaymentEntryShortcut: normalizeShortcut(s.pos_payment_entry_shortcut) ?? "ENTER",
      posProductSearchShortcut: normalizeShortcut(s.pos_product_search_shortcut),
      posCustomerShortcut: normalizeShortcut(s.pos_customer_shortcut),
      posNewBillShortcut: newBill,
      allowSellingPriceOverrideMrp: Boolean(s.allow_selling_price_override_mrp),
    },
    closure: {
      tenantTimeZone: tenantTimeZoneFromSettings(s),
      cashSessionsEnabled: Boolean(s.cash_sessions_enabled),
      cashSessionDailyCloseRequired: s.cash_session_daily_close_required !== false,
    },
  };
}

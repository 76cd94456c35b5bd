// The profile a receipt uses when its sale carries none.
import type { InvoiceProfile } from "../../state/types";

export const defaultInvoiceProfile: Readonly<InvoiceProfile> = Object.freeze({
  template: {
    key: "thermal_3_with_customer",
    label: "3 inch with customer info",
    is_thermal: true,
    page_size: "3in",
    width_mm: 76.2,
    height_mm: null,
    sheet_width: "76.2mm",
    shows_customer_info: true,
  },
  content: {
    store_address: true,
    store_phone: true,
    customer_info: true,
    patient_name: true,
    doctor_name: true,
    payment_mode: true,
    item_batch: true,
    item_expiry: true,
    item_gst: true,
    totals_breakup: true,
  },
  appearance: {
    footer_note_enabled: true,
    footer_note_text: "Goods once sold will not be taken back",
    footer_wish_enabled: true,
    footer_wish_text: "*** Get Well Soon ***",
  },
  branding: {},
  store: { name: "Talvex", address: "", phone: "", email: "", gstNo: "", stateCode: "", drugLicenseNo1: "", drugLicenseNo2: "" },
  pricesIncludeGst: true,
});

function group<T>(value: unknown, fallback: T): T {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as T) : fallback;
}

/**
 * A template the page can be laid out from: an object with a paper width. A
 * server may send the name of a template ("classic") or nothing; such a sale
 * prints on the default roll rather than on a page with no width.
 */
export function usableTemplate(template: unknown): boolean {
  const width = group<Record<string, unknown>>(template, {}).width_mm;
  const n = typeof width === "number" ? width : typeof width === "string" && width.trim() !== "" ? Number(width) : Number.NaN;
  return Number.isFinite(n) && n > 0;
}

/** The sale's profile with every group present and a usable template, else the default. */
export function receiptProfile(profile: InvoiceProfile | null | undefined): InvoiceProfile {
  if (!profile || typeof profile !== "object") return defaultInvoiceProfile as InvoiceProfile;
  return {
    template: usableTemplate(profile.template) ? profile.template : { ...defaultInvoiceProfile.template },
    content: group(profile.content, {}),
    appearance: group(profile.appearance, {}),
    branding: group(profile.branding, {}),
    store: group(profile.store, defaultInvoiceProfile.store),
    pricesIncludeGst: profile.pricesIncludeGst === true,
  };
}

export function isTwoInch(profile: InvoiceProfile): boolean {
  return String(profile.template?.key ?? "").startsWith("thermal_2_");
}

export function isThermal(profile: InvoiceProfile): boolean {
  return profile.template?.is_thermal === true;
}

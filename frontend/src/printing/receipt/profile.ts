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

/** The sale's profile with every group present, else the default. */
export function receiptProfile(profile: InvoiceProfile | null | undefined): InvoiceProfile {
  if (!profile || typeof profile !== "object") return defaultInvoiceProfile as InvoiceProfile;
  return {
    template: profile.template ?? {},
    content: profile.content ?? {},
    appearance: profile.appearance ?? {},
    branding: profile.branding ?? {},
    store: profile.store ?? defaultInvoiceProfile.store,
    pricesIncludeGst: profile.pricesIncludeGst === true,
  };
}

export function isTwoInch(profile: InvoiceProfile): boolean {
  return String(profile.template?.key ?? "").startsWith("thermal_2_");
}

export function isThermal(profile: InvoiceProfile): boolean {
  return profile.template?.is_thermal === true;
}

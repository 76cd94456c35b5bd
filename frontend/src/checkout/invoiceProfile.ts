// The tenant's invoice print settings and the store's letterhead, frozen into a sale.
import type { AppVariables } from "../state/appVariables";
import { isPharmacyMode } from "../state/batches";
import type { PosState } from "../state/posState";
import type { InvoiceProfile } from "../state/types";

export interface ProfileContext {
  state: Pick<PosState, "tenantIndustry" | "catalog" | "supplierStateCode" | "posPricesIncludeGst">;
  vars: Pick<AppVariables, "bootstrapPayload">;
}

function objectCopy(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? { ...(value as Record<string, unknown>) } : {};
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** A copy whose content flags follow the current industry and catalog; flags are only ever switched off. */
export function adjustInvoiceProfileContent(ctx: Pick<ProfileContext, "state">, profile: InvoiceProfile): InvoiceProfile {
  const content = objectCopy(profile.content);
  if (ctx.state.tenantIndustry !== "pharmacy") {
    content.patient_name = false;
    content.doctor_name = false;
  }
  if (!isPharmacyMode(ctx.state.tenantIndustry, ctx.state.catalog)) {
    content.item_batch = false;
    content.item_expiry = false;
  }
  return { ...profile, content };
}

export function buildInvoiceProfile(ctx: ProfileContext): InvoiceProfile | undefined {
  const payload = ctx.vars.bootstrapPayload;
  const settings = payload?.settings;
  const store = payload?.selected_store;
  if (!settings || !settings.invoice_template || !store) return undefined;
  const profile: InvoiceProfile = {
    template: objectCopy(settings.invoice_template),
    content: objectCopy(settings.invoice_content),
    appearance: objectCopy(settings.invoice_appearance),
    branding: objectCopy(settings.invoice_branding),
    store: {
      name: text(store.name),
      address: text(store.address),
      phone: text(store.phone),
      email: text(store.email),
      gstNo: text(store.gst_no),
      stateCode: ctx.state.supplierStateCode,
      drugLicenseNo1: text(store.drug_license_no_1),
      drugLicenseNo2: text(store.drug_license_no_2),
    },
    pricesIncludeGst: ctx.state.posPricesIncludeGst,
  };
  return adjustInvoiceProfileContent(ctx, profile);
}

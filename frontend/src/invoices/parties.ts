// A posted invoice names its customer and doctor; when they are not in this
// register's lists (a profile made elsewhere, or since), they are put in front
// so the bill that loads the invoice can select them.
import type { PosState } from "../state/posState";
import type { PostedInvoice } from "../state/postedInvoice";

const trimmed = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

export function ensureInvoiceCustomerListed(state: Pick<PosState, "customers">, invoice: PostedInvoice): void {
  const c = invoice.customer;
  const id = c?.id;
  if (!c || id === null || id === undefined || state.customers.some((known) => known.id === id)) return;
  state.customers = [
    {
      id,
      customerCode: id > 0 ? String(id).padStart(4, "0") : undefined,
      name: trimmed(c.name),
      phone: trimmed(c.phone),
      gstNo: trimmed(c.gst_no) || undefined,
      state: trimmed(c.state),
      loyaltyPointsBalance: 0,
      address: trimmed(c.address),
      isDefault: false,
    },
    ...state.customers,
  ];
}

export function ensureInvoiceDoctorListed(state: Pick<PosState, "doctors">, invoice: PostedInvoice): void {
  const id = invoice.doctor_id;
  const name = trimmed(invoice.doctor_name);
  if (typeof id !== "number" || id === 0 || name === "" || state.doctors.some((known) => known.id === id)) return;
  state.doctors = [{ id, name, phone: "", address: "Loaded from posted invoice", specialty: "", isDefault: false }, ...state.doctors];
}

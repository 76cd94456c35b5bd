// Small display helpers shared by every view.
import type { ConnectionState, Customer } from "./types";

const escapes: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text safe inside element content and quoted attribute values. */
export function escapeHtml(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value);
  return text.replace(/[&<>"']/g, (c) => escapes[c]);
}

export function customerCodeLabel(customer: Pick<Customer, "id" | "customerCode"> | null | undefined): string {
  if (!customer) return "-";
  const code = typeof customer.customerCode === "string" ? customer.customerCode.trim() : "";
  if (code !== "") return code;
  const id = Number(customer.id);
  return Number.isFinite(id) && id > 0 ? String(Math.trunc(id)).padStart(4, "0") : "-";
}

export type PaymentTone = "credit" | "upi" | "card" | "cash" | "default";

/** Tested in this order so that "Credit Card" reads as credit. */
export function paymentModeTone(label: unknown): PaymentTone {
  const t = (label === null || label === undefined ? "" : String(label)).trim().toUpperCase();
  if (t.includes("CREDIT")) return "credit";
  if (t.includes("UPI")) return "upi";
  if (t.includes("CARD")) return "card";
  if (t.includes("CASH")) return "cash";
  return "default";
}

export function isOfflineConnection(state: ConnectionState | string): boolean {
  return state === "offline" || state === "suspended";
}

export function connectionBadge(state: ConnectionState | string): { label: string; className: string } {
  switch (state) {
    case "online":
      return { label: "Online", className: "desktop-status desktop-status--online" };
    case "offline":
      return { label: "Offline", className: "desktop-status desktop-status--offline" };
    case "syncing":
      return { label: "Syncing", className: "desktop-status desktop-status--syncing" };
    case "suspended":
      return { label: "Suspended", className: "desktop-status desktop-status--suspended" };
    default:
      return { label: "Conflict", className: "desktop-status desktop-status--conflict" };
  }
}

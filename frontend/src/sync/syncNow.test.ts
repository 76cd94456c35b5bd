import { describe, expect, it } from "vitest";
import type { CheckoutSummary } from "../state/types";
import type { SyncStore, SyncTenantApi } from "./ports";
import { alertSyncProblems, markCheckoutPosted } from "./syncNow";
import { result } from "./syncResult";
import { createTestApp } from "./testing/app";

function app() {
  const a = createTestApp({ store: {} as SyncStore, tenant: {} as SyncTenantApi, session: { baseUrl: "https://x.test", token: "t" } });
  a.hooks.formatDateTime = (v) => `at ${String(v)}`;
  return a;
}

const summary = (fields: Partial<CheckoutSummary> = {}) =>
  ({ status: "queued", reference: "OFF-1", invoiceNumber: null, remainingAmount: 0, title: "Payment Saved Locally", ...fields }) as CheckoutSummary;

describe("markCheckoutPosted", () => {
  it.each([
    ["paid", 0, "Paid Successfully", "Payment captured successfully."],
    ["credit", 50, "Billed Successfully", "Credit invoice saved successfully."],
  ])("%s bill", (_l, remaining, title, subtitle) => {
    const a = app();
    const printed: unknown[] = [];
    a.hooks.scheduleAutoPrint = (ref, id) => printed.push([ref, id]);
    a.state.checkoutSummary = summary({ remainingAmount: remaining });
    markCheckoutPosted(a, { reference: "OFF-1", sale_id: 71, invoice_no: " SRP/25/00001 ", synced_at: "2025-01-01T00:00:00Z" });
    expect(a.state.checkoutSummary).toMatchObject({ status: "posted", title, subtitle, invoiceId: 71, invoiceNumber: "SRP/25/00001", postedAtLabel: "at 2025-01-01T00:00:00Z", syncError: null });
    expect(a.state.lastInvoiceRef).toBe("SRP/25/00001");
    expect(printed).toEqual([["SRP/25/00001", 71]]);
  });

  it("without an invoice number or id falls back to the reference and a null id", () => {
    const a = app();
    a.state.checkoutSummary = summary();
    markCheckoutPosted(a, { reference: "OFF-1", sale_id: 0 });
    expect(a.state.checkoutSummary).toMatchObject({ invoiceId: null, invoiceNumber: "OFF-1" });
  });
});

describe("alertSyncProblems", () => {
  it("one warning per failed, then per skipped item, labelled by invoice number or reference", () => {
    const a = app();
    alertSyncProblems(a, result([], [{ reference: "R1", invoice_no: "INV/1", message: " Serial taken. " }], [{ reference: "R2", message: "Other store." }], "", "conflict"));
    expect(a.alerts).toEqual(["INV/1: Serial taken.", "R2: Other store."]);
  });
});

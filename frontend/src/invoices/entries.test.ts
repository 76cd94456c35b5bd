// List entries of queued sales: ids, labels, the local search and the date
// filter in the tenant's calendar day (this file also runs west of UTC).
import { describe, expect, it } from "vitest";
import { isSyncFailedSale } from "../state/saleStatus";
import type { PendingSaleRecord } from "../store/records";
import {
  foldReference,
  invoiceDateFilterIso,
  invoiceListEntryFromQueuedSale,
  localInvoiceEntries,
  matchesInvoiceDateFilter,
  matchesLocalSearch,
  mergeInvoiceEntries,
  tenantDateOf,
} from "./entries";
import { postedInvoiceFromLocalEntry } from "./localRebuild";
import { ensureInvoiceCustomerListed, ensureInvoiceDoctorListed } from "./parties";
import { readPostedInvoice } from "../state/postedInvoice";
import { createInitialPosState } from "../state/posState";
import { queuedSale } from "./testing/harness";
import type { CompletedSale } from "../state/types";

function record(saleRef: string, fields: Partial<CompletedSale> = {}, extra: Partial<PendingSaleRecord> = {}): PendingSaleRecord {
  return { saleRef, payload: queuedSale({ reference: saleRef, ...fields }), status: "queued", queuedAt: "2025-06-15T09:30:00.000Z", syncedAt: null, ...extra };
}

describe("local entry ids", () => {
  it("fold the reference alone: the same on every load, negative, never -0", () => {
    expect(foldReference("OFF-20250615-AB12C")).toBe(foldReference("OFF-20250615-AB12C"));
    expect(foldReference("OFF-20250615-AB12C")).toBeLessThan(0);
    expect(Object.is(foldReference(""), -0)).toBe(false);
    // A character outside the basic plane counts once, by its high surrogate.
    expect(foldReference("A\u{1F600}")).toBe(foldReference("A\uD83D"));
    const synced = invoiceListEntryFromQueuedSale(record("R-1", { syncedInvoiceId: 88 }, { status: "synced" }));
    expect(synced?.id).toBe(88);
  });

  it("are distinct when two references fold to one number, whatever order the queue is read in", () => {
    // Same length, "Aa" and "BB" give the same 31-hash.
    expect(foldReference("OFF-Aa")).toBe(foldReference("OFF-BB"));
    const older = record("OFF-BB", {}, { queuedAt: "2025-06-15T09:00:00.000Z" });
    const newer = record("OFF-Aa", {}, { queuedAt: "2025-06-15T09:05:00.000Z" });
    const a = localInvoiceEntries([older, newer]);
    const b = localInvoiceEntries([newer, older]);
    const ids = (list: typeof a) => Object.fromEntries(list.map((e) => [e.localReference, e.id]));
    expect(ids(a)).toEqual(ids(b));
    expect(ids(a)["OFF-BB"]).toBe(foldReference("OFF-BB"));
    expect(ids(a)["OFF-Aa"]).not.toBe(ids(a)["OFF-BB"]);
    expect(ids(a)["OFF-Aa"]).toBeLessThan(0);
    // Merging by id keeps both sales.
    expect(mergeInvoiceEntries(a, []).length).toBe(2);
  });
});

describe("local entry labels", () => {
  it.each([
    ["a queued sale", {}, "queued", "Pending Sync", "warning"],
    ["a failed upload", { syncError: "Stock missing" }, "failed", "Sync Failed", "warning"],
    ["a void asked for after a failure", { voidRequested: true, voidReason: "wrong bill" }, "failed", "Void Pending", "warning"],
    ["a synced sale whose void failed", { syncedInvoiceId: 77, voidRequested: true, syncError: "Void refused" }, "failed", "Sync Failed", "warning"],
    ["a synced paid sale", { syncedInvoiceId: 77 }, "synced", "Paid", "success"],
    ["a synced sale with a balance", { syncedInvoiceId: 77, remainingAmount: 5 }, "synced", "Due", "warning"],
    ["a synced sale with a pending void", { syncedInvoiceId: 77, voidRequested: true }, "synced", "Void Pending", "warning"],
    ["a voided sale", { syncedInvoiceId: 77, voidedAt: "2025-06-15T11:00:00.000Z" }, "synced", "Void", "danger"],
  ] as const)("%s shows %s", (_name, fields, status, label, tone) => {
    const rec = record("R-1", fields, { status });
    const entry = invoiceListEntryFromQueuedSale(rec)!;
    expect([entry.statusLabel, entry.statusTone]).toEqual([label, tone]);
    // The window's failure count and the label agree, so its badge never opens an empty list.
    expect(isSyncFailedSale(rec.status, rec.payload)).toBe(label === "Sync Failed");
    if (rec.status === "failed") expect(matchesLocalSearch(entry, "sync failed")).toBe(true);
  });

  it("leaves out a sale without any label and searches number, party, items and status", () => {
    expect(invoiceListEntryFromQueuedSale(record("  "))).toBeNull();
    const entry = invoiceListEntryFromQueuedSale(record("R-9", { billNo: "IND1/2025-26/00042", customerName: " Meera ", customerPhone: "98450" }))!;
    expect(entry.invoiceNo).toBe("IND1/2025-26/00042");
    for (const term of ["", "ind1/2025-26/00042", "meera", "98450", "ors sachet", "pending  sync"]) expect(matchesLocalSearch(entry, term)).toBe(true);
    expect(matchesLocalSearch(entry, "sync failed")).toBe(false);
  });
});

describe("dates in the tenant's calendar day", () => {
  const zone = "Asia/Kolkata";
  const now = new Date("2025-06-15T10:00:00.000Z");
  // 00:30 on 15 June in Kolkata is still 14 June in UTC and west of it.
  const justAfterMidnight = "2025-06-14T19:00:00.000Z";
  const yesterdayNoon = "2025-06-14T06:30:00.000Z";

  it.each([
    ["today", justAfterMidnight, true],
    ["today", yesterdayNoon, false],
    ["yesterday", yesterdayNoon, true],
    ["yesterday", justAfterMidnight, false],
    ["custom", justAfterMidnight, true],
    ["none", yesterdayNoon, true],
  ] as const)("filter %s matches %s: %s", (mode, at, expected) => {
    const day = invoiceDateFilterIso(mode, "2025-06-15", zone, now);
    expect(matchesInvoiceDateFilter(at, day, zone)).toBe(expected);
  });

  it("dates a local rebuild by the tenant's day", () => {
    expect(tenantDateOf(justAfterMidnight, zone)).toBe("2025-06-15");
    expect(invoiceDateFilterIso("yesterday", "", zone, new Date("2025-03-01T00:10:00.000Z"))).toBe("2025-02-28");
    const entry = invoiceListEntryFromQueuedSale(record("R-2", { completedAt: justAfterMidnight }))!;
    const invoice = postedInvoiceFromLocalEntry({ supplierStateCode: "29", timeZone: zone }, entry, [entry])!;
    expect(invoice.sale_date).toBe("2025-06-15");
  });
});

describe("parties of a posted invoice", () => {
  it("puts an unknown customer and doctor in front of the lists, once", () => {
    const state = createInitialPosState();
    state.customers = [{ id: 1, name: "Walk-in Customer", phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: true }];
    state.doctors = [];
    const invoice = readPostedInvoice({
      id: 5, invoice_no: "A/5", doctor_id: 403, doctor_name: " Dr. Fatima Sheikh ",
      customer: { id: 42, name: " Meera ", phone: "98450", gst_no: null, state: "29", address: null },
    })!;
    ensureInvoiceCustomerListed(state, invoice);
    ensureInvoiceCustomerListed(state, invoice);
    ensureInvoiceDoctorListed(state, invoice);
    ensureInvoiceDoctorListed(state, { ...invoice, doctor_id: 404, doctor_name: "  " });
    expect(state.customers.map((c) => [c.id, c.customerCode, c.name, c.phone, c.address])).toEqual([[42, "0042", "Meera", "98450", ""], [1, undefined, "Walk-in Customer", "", ""]]);
    expect(state.doctors).toEqual([{ id: 403, name: "Dr. Fatima Sheikh", phone: "", address: "Loaded from posted invoice", specialty: "", isDefault: false }]);
  });
});

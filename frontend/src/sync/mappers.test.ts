import { describe, expect, it } from "vitest";
import { toCatalogProduct, toCustomer, toDoctor } from "./mappers";
import type { CatalogProductRecord } from "./serverTypes";
import { describeStorageError } from "./storageError";
import { buildStoreScope } from "../state/storeScope";

const product = (fields: Partial<CatalogProductRecord> = {}): CatalogProductRecord => ({
  id: 1, sku: "S", name: "N", generic_name: "G", composition: "C", gst_rate: 12, unit_label: "Strip", ...fields,
});

describe("master record mappers", () => {
  it("customer: code trimmed or absent, nulls absent, state normalised, points default 0, keys in order", () => {
    const c = toCustomer({ id: 5, customer_code: "  ", name: "A", phone: "9", email: null, gst_no: null, state: "Karnataka", loyalty_points_balance: null, address: "X", is_default: true });
    expect(Object.keys(c)).toEqual(["id", "name", "phone", "state", "loyaltyPointsBalance", "address", "isDefault"]);
    expect(c).toMatchObject({ state: "29", loyaltyPointsBalance: 0 });
    expect(toCustomer({ id: 6, customer_code: " C6 ", name: "B", phone: "", email: "b@x", gst_no: "G", address: "", is_default: false }))
      .toMatchObject({ customerCode: "C6", email: "b@x", gstNo: "G" });
  });

  it("doctor: missing specialty is empty text", () => {
    expect(toDoctor({ id: 1, name: "Dr", phone: "", address: "", is_default: false })).toEqual({ id: 1, name: "Dr", phone: "", address: "", specialty: "", isDefault: false });
  });

  const batch = { id: 9, batch_no: "B1", available_qty: 25, selling_price: 10 };
  it.each([
    ["pack 10, whole packs", { pack_qty: 10 }, {}, 10, 2, 10],
    ["loose keeps units", { pack_qty: 10, is_loose: 1 }, {}, 10, 25, 10],
    ["pack 0 counts as 1", { pack_qty: 0 }, {}, 1, 25, 1],
    ["batch pack wins", { pack_qty: 10 }, { pack_qty: 5 }, 10, 5, 5],
    ["pack not a number", { pack_qty: "x" }, { pack_qty: "y" }, 1, 25, 1],
  ])("%s", (_label, fields, batchFields, productPack, available, batchPack) => {
    const p = toCatalogProduct(product({ ...fields, batches: [{ ...batch, ...batchFields }] } as CatalogProductRecord));
    expect(p.packQty).toBe(productPack);
    expect(p.batches[0]).toMatchObject({ availableQty: available, packQty: batchPack });
  });

  it("product defaults: tracking mode, rack, batches, no musical key; numbers that are not numbers become 0", () => {
    const p = toCatalogProduct(product({ batches: [{ ...batch, mrp: "abc", expiry_date: "2026-01-31T00:00:00Z", received_at: null }] }));
    expect(p).toMatchObject({ stockTrackingMode: "batch_expiry", rackNo: "", rxRequired: false });
    expect("musical" in p).toBe(false);
    expect(p.batches[0]).toMatchObject({ mrp: 0, gstPercent: 0, purchasePrice: 0, expiryDate: "2026-01-31", receivedAt: "" });
    expect(toCatalogProduct(product()).batches).toEqual([]);
  });

  it("musical details with serial units", () => {
    const p = toCatalogProduct(product({
      stock_tracking_mode: "serial",
      musical: {
        barcode: "B", hsn: "H", warranty_months: 12,
        model: { id: 1, name: "M", model_code: null, category: { id: 2, parent_id: null, name: "Guitars", slug: "g" }, brand: null },
        attributes: [{ id: 3, kind: "spec", name: "Wood", slug: "wood", data_type: "text", unit: null, allowed_values: null, is_required: true, is_filterable: false, is_comparable: true }],
        specifications: [{ definition_id: 3, name: "Wood", slug: "wood", unit: null, value: "Rosewood" }],
        variants: [{ definition_id: 4, name: "Colour", slug: "colour", value: "Red" }],
        available_serial_units: [{ id: 10, inventory_id: 9, serial_number: "SN1", normalized_serial: "sn1", status: "available", warranty_expires_at: "2027-01-01" }],
      },
    }));
    expect(p.stockTrackingMode).toBe("serial");
    expect(p.musical).toMatchObject({
      model: { category: { parentId: null }, brand: null },
      specifications: [{ definitionId: 3, unit: "" }],
      availableSerialUnits: [{ id: 10, inventoryId: 9, serialNumber: "SN1", acquiredAt: null, warrantyExpiresAt: "2027-01-01" }],
    });
  });
});

describe("buildStoreScope and describeStorageError", () => {
  it("scope is the trimmed lower-case base URL without trailing slashes", () => {
    expect(buildStoreScope("  HTTPS://Shop.Example.COM// ", 7)).toBe("https://shop.example.com|store:7");
  });
  it.each([
    [new Error("  disk full "), "disk full"],
    [" busy ", "busy"],
    [{ code: 5 }, '{"code":5}'],
    [{}, "Unknown local storage error"],
    [new Error(""), "Unknown local storage error"],
    [undefined, "Unknown local storage error"],
  ])("%j", (error, text) => {
    expect(describeStorageError(error)).toBe(text);
  });
});

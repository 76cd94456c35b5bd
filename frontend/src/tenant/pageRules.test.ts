import { describe, expect, it } from "vitest";
import { validBootstrapPage, validChangeSet, validMusicalProductData } from "./pageRules";

const HASH = "a".repeat(64);
const musical = () => ({
  attributes: [{ id: 1 }],
  specifications: [{ definition_id: 2 }],
  variants: [{ definition_id: 3 }],
  available_serial_units: [{ id: 4, status: "available", serial_number: "SN-1" }],
});
const bootPage = (over: Record<string, unknown> = {}, sync: Record<string, unknown> = {}) => ({
  customers: [{ id: 1 }],
  doctors: [],
  catalog: [{ id: 9, musical: musical() }, { id: 10 }],
  loaded_at: "2025-06-10T10:00:00Z",
  settings: null,
  permissions: null,
  sync: {
    store_id: 3,
    bootstrap_token: "tok",
    context_hash: HASH,
    next_after: { customers: 1, doctors: 0, catalog: 10 },
    has_more: { customers: false, doctors: false, catalog: false },
    checkpoint: { global_cursor: 0, store_cursor: 5 },
    ...sync,
  },
  ...over,
});
const changeSet = (over: Record<string, unknown> = {}, sync: Record<string, unknown> = {}) => ({
  customers: [],
  doctors: [],
  catalog: [],
  deletes: { customers: [2], doctors: [], catalog: [] },
  settings: null,
  permissions: null,
  loaded_at: "x",
  sync: {
    store_id: 3,
    reset_required: false,
    context_hash: HASH,
    checkpoint: { global_cursor: 10, store_cursor: 20 },
    has_more: { global: false, store: false },
    ...sync,
  },
  ...over,
});
const many = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i + 1 }));

describe("bootstrap page rules", () => {
  it.each([
    ["a sound page", bootPage(), true],
    ["a product without musical", bootPage({ catalog: [{ id: 1 }] }), true],
    ["musical null", bootPage({ catalog: [{ id: 1, musical: null }] }), false],
    ["a record without a positive id", bootPage({ doctors: [{ id: 0 }] }), false],
    ["an id beyond 2^53-1", bootPage({ customers: [{ id: 2 ** 53 }] }), false],
    ["a missing list", bootPage({ doctors: undefined }), false],
    ["another store", bootPage({}, { store_id: 4 }), false],
    ["an empty token", bootPage({}, { bootstrap_token: "" }), false],
    ["a short hash", bootPage({}, { context_hash: "abc" }), false],
    ["an upper-case hash", bootPage({}, { context_hash: "A".repeat(64) }), false],
    ["a negative checkpoint", bootPage({}, { checkpoint: { global_cursor: -1, store_cursor: 0 } }), false],
    ["a non-boolean has_more", bootPage({}, { has_more: { customers: 0, doctors: false, catalog: false } }), false],
    ["a list longer than the page size", bootPage({ customers: many(6) }), false],
  ])("%s -> %s", (_, page, ok) => {
    expect(validBootstrapPage(page, 3, 5)).toBe(ok);
  });

  it.each([
    ["a serial unit that is not available", { available_serial_units: [{ id: 4, status: "sold", serial_number: "S" }] }],
    ["a serial number that is not text", { available_serial_units: [{ id: 4, status: "available", serial_number: 7 }] }],
    ["an attribute without id", { attributes: [{}] }],
    ["a variant without definition id", { variants: [{ definition_id: -1 }] }],
    ["specifications not a list", { specifications: {} }],
  ])("musical block with %s is refused", (_, change) => {
    expect(validMusicalProductData({ ...musical(), ...change })).toBe(false);
  });
});

describe("change set rules", () => {
  const previous = { globalCursor: 10, storeCursor: 15 };
  it.each([
    ["a sound set", changeSet(), true],
    ["settings and permissions both present", changeSet({ settings: {}, permissions: { sales_void: true } }), true],
    ["only settings present", changeSet({ settings: {} }), false],
    ["deletes missing", changeSet({ deletes: undefined }), false],
    ["a delete id that is not positive", changeSet({ deletes: { customers: [0], doctors: [], catalog: [] } }), false],
    ["a checkpoint behind the request", changeSet({}, { checkpoint: { global_cursor: 9, store_cursor: 20 } }), false],
    ["reset_required not boolean", changeSet({}, { reset_required: "no" }), false],
    ["more than 400 records", changeSet({ catalog: many(401) }), false],
    ["exactly 400 records", changeSet({ catalog: many(400) }), true],
  ])("%s -> %s", (_, set, ok) => {
    expect(validChangeSet(set, 3, previous)).toBe(ok);
  });
});

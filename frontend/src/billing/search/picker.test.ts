// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { batch, product, serialProduct, unit } from "../testing/harness";
import type { CatalogProduct } from "../../state/types";
import { createViewHarness } from "../views/testing/viewHarness";
import { addSerialUnitToBill } from "../serials";
import {
  alternateProducts,
  editLineSerials,
  openProductPicker,
  renderProductPicker,
  scheduleProductSearch,
  searchProducts,
  showAlternates,
  closeProductPicker,
} from "./index";

function dom(markup: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = markup;
  return host;
}

describe("debounced product search", () => {
  it("opens nothing for one character and restarts the wait on every key", () => {
    const h = createViewHarness([product(1, [batch(1)], { name: "Paracetamol 500" })]);
    h.state.rowSearchTerm = "p";
    scheduleProductSearch(h.picker, "p");
    expect(h.timers.pending).toHaveLength(0);
    h.state.rowSearchTerm = "pa";
    scheduleProductSearch(h.picker, "pa");
    h.state.rowSearchTerm = "par";
    scheduleProductSearch(h.picker, "par");
    expect(h.timers.pending).toHaveLength(1);
    expect(h.timers.pending[0]?.ms).toBe(220);
    h.timers.fire();
    expect(h.state.showProductPicker).toBe(true);
    expect(h.state.productPickerSearch).toBe("par");
  });

  it("reads the term again when the wait ends", () => {
    const h = createViewHarness();
    h.state.rowSearchTerm = "pa";
    scheduleProductSearch(h.picker, "pa");
    h.state.rowSearchTerm = "p";
    h.timers.fire();
    expect(h.state.showProductPicker).toBe(false);
  });
});

describe("picker results", () => {
  it("lists the first 50 of 120 matches in catalog order", () => {
    const catalog = Array.from({ length: 120 }, (_, i) => product(i + 1, [batch(i + 1)], { name: `Pain Relief ${i + 1}` }));
    const found = searchProducts(catalog, "  PAIN   relief ");
    expect(found).toHaveLength(50);
    expect(found[0]?.id).toBe(1);
    expect(found[49]?.id).toBe(50);
    const h = createViewHarness(catalog);
    openProductPicker(h.picker, "pain");
    expect(dom(renderProductPicker(h.picker).toString()).querySelectorAll(".picker-card")).toHaveLength(50);
  });

  it("asks for two characters and names an empty search", () => {
    const h = createViewHarness([product(1, [batch(1)])]);
    openProductPicker(h.picker, "x");
    expect(renderProductPicker(h.picker).toString()).toContain("Type at least 2 characters");
    openProductPicker(h.picker, "zz");
    expect(dom(renderProductPicker(h.picker).toString()).textContent).toContain('No products matched "zz".');
  });

  it("offers Choose Inventory for stock at two prices, else Add with FIFO", () => {
    const h = createViewHarness([
      product(1, [batch(1, { sellingPrice: 50 }), batch(2, { sellingPrice: 55 })], { name: "Amlo Two" }),
      product(2, [batch(3), batch(4)], { name: "Amlo One" }),
    ]);
    openProductPicker(h.picker, "amlo");
    const cards = dom(renderProductPicker(h.picker).toString()).querySelectorAll(".picker-card");
    expect(cards[0]?.querySelector(".picker-primary")?.textContent).toBe("Choose Inventory");
    expect(cards[0]?.querySelector(".picker-primary")?.getAttribute("data-action")).toBe("toggle-batches");
    expect(cards[1]?.querySelector(".picker-primary")?.textContent).toBe("Add with FIFO");
  });

  it("finds no alternates when generic name and composition are empty", () => {
    const source = product(1, [batch(1)], { name: "Dolo" });
    const other = product(2, [batch(2)], { name: "Dolo 650" });
    expect(alternateProducts([source, other], source)).toEqual([]);
  });

  it("badges alternates and skips those without stock", () => {
    const source = product(1, [batch(1)], { genericName: "Paracetamol", composition: "Paracetamol 500mg" });
    const same = product(2, [batch(2)], { genericName: "paracetamol " });
    const comp = product(3, [batch(3)], { composition: "PARACETAMOL 500MG" , genericName: "Acetaminophen" });
    const empty = product(4, [batch(4, { availableQty: 0 })], { genericName: "Paracetamol" });
    const h = createViewHarness([source, same, comp, empty]);
    showAlternates(h.picker, 1);
    const text = dom(renderProductPicker(h.picker).toString()).textContent ?? "";
    expect(h.state.notice).toBe(`Showing alternates for ${source.name}.`);
    expect(text).toContain("Product Alternates");
    expect(text).toContain("Same Generic");
    expect(text).toContain("Same Composition");
    expect(text).not.toContain("Product 4");
  });
});

describe("serial units in the picker", () => {
  const guitar = () =>
    serialProduct(5, [batch(51, { packQty: 1 }), batch(52, { packQty: 1 })], [unit(1, 51, "GTR-001"), unit(2, 51, "GTR-002"), unit(3, 52, "GTR-003")], {
      name: "Strat Guitar",
    });

  it("opens a scanned serial's product expanded and filtered to the number", () => {
    const h = createViewHarness([guitar()]);
    openProductPicker(h.picker, " gtr-002 ");
    expect(h.state.expandedBatchProductIds).toEqual([5]);
    expect(h.state.batchSearchByProductId["5"]).toBe(" gtr-002 ");
    const rows = dom(renderProductPicker(h.picker).toString()).querySelectorAll(".picker-table tbody tr");
    expect(rows).toHaveLength(1);
    expect(rows[0]?.textContent).toContain("GTR-002");
    expect(rows[0]?.textContent).toContain("Available");
  });

  it("edit mode lists only the edited row's units, the selected ones with Remove", () => {
    const h = createViewHarness([guitar()]);
    addSerialUnitToBill(h.ctx, 5, 1);
    const line = h.state.cart[0]!;
    editLineSerials(h.picker, line.lineId);
    const root = dom(renderProductPicker(h.picker).toString());
    expect(root.querySelector(".picker-title")?.textContent).toBe("Edit selected serials");
    expect(root.querySelector("[data-picker-search-input]")).toBeNull();
    const rows = [...root.querySelectorAll(".picker-table tbody tr")].map((r) => r.textContent ?? "");
    expect(rows).toHaveLength(2);
    expect(rows.join(" ")).not.toContain("GTR-003");
    expect(rows[0]).toContain("Selected on this item");
    expect(root.querySelector('[data-action="remove-line-serial"]')?.getAttribute("data-line-id")).toBe(line.lineId);
    expect(rows[1]).toContain("Available");
  });

  it("marks units of another row once the product has a line", () => {
    const h = createViewHarness([guitar()]);
    addSerialUnitToBill(h.ctx, 5, 1);
    openProductPicker(h.picker, "strat");
    h.state.expandedBatchProductIds = [5];
    const rows = [...dom(renderProductPicker(h.picker).toString()).querySelectorAll(".picker-table tbody tr")].map((r) => r.textContent ?? "");
    expect(rows[0]).toContain("Reserved locally");
    expect(rows[1]).toContain("Available");
    expect(rows[2]).toContain("Another inventory row");
    expect(rows[2]).toContain("Add new line");
  });

  it("closing returns the focus to where the picker was opened from", () => {
    const h = createViewHarness([guitar()]);
    openProductPicker(h.picker, "st");
    h.vars.pendingFocus = null;
    closeProductPicker(h.picker);
    expect(h.state.showProductPicker).toBe(false);
    expect(h.vars.pendingFocus).toBe("quick-product-search");
  });
});

describe("search over normalised texts", () => {
  it("matches exactly what the catalog rule matches, also after serials are sold", async () => {
    const { productMatchesSearch, normalizeSearchText } = await import("../../state/search");
    const { productMatchesTerm } = await import("./results");
    const guitar = serialProduct(9, [batch(91, { batchNo: "LOT  A7" })], [unit(1, 91, "GTR 55"), unit(2, 91, "ZX-9")], {
      name: "Fender  Strat", genericName: "", composition: "Alder body", sku: "FND-1",
    });
    guitar.musical!.model = { id: 1, name: "Player", modelCode: "PL-2", category: { id: 1, parentId: null, name: "Electric", slug: "e" }, brand: { id: 1, name: "Fender", slug: "f" } };
    guitar.musical!.specifications = [{ definitionId: 1, name: "Frets", slug: "frets", unit: "", value: 22 }];
    const terms = ["fender strat", "alder", "fnd", "lot a7", "gtr 55", "gtr55", "zx-9", "player", "pl-2", "electric", "frets", "22", "der body", "t\u0000a", "nothing"];
    for (const raw of terms) {
      const term = normalizeSearchText(raw);
      expect(productMatchesTerm(guitar, term), raw).toBe(productMatchesSearch(guitar, term));
    }
    guitar.musical!.availableSerialUnits.splice(1, 1);
    expect(productMatchesTerm(guitar, "zx-9")).toBe(false);
  });
});

describe("a scanned serial typed with other spacing", () => {
  it("still lists its product with the unit's row", () => {
    const guitar = serialProduct(5, [batch(51)], [unit(1, 51, "FW-ST-0002"), unit(2, 51, "FW-ST-0003")], { name: "Strat Guitar" });
    guitar.musical!.availableSerialUnits[0]!.normalizedSerial = "FWST0002";
    const h = createViewHarness([guitar]);
    openProductPicker(h.picker, "fw st 0002");
    const root = dom(renderProductPicker(h.picker).toString());
    expect(root.querySelectorAll(".picker-card")).toHaveLength(1);
    const rows = root.querySelectorAll(".picker-table tbody tr");
    expect(rows).toHaveLength(1);
    expect(rows[0]?.textContent).toContain("FW-ST-0002");
  });
});

describe("search over a large catalog", () => {
  it("finds the same products in the same order as the per-product rule, rare terms too", async () => {
    const { productMatchesSearch, normalizeSearchText } = await import("../../state/search");
    const { corpusThreshold } = await import("./results");
    const catalog = Array.from({ length: corpusThreshold + 500 }, (_, i) =>
      product(i + 1, [batch(i + 1, { batchNo: `LOT${i % 97}` })], { name: `Item ${i} ${["para", "amox", "ceti"][i % 3]}`, genericName: i % 11 === 0 ? "Paracetamol" : "" }),
    );
    // Rare terms, terms whose every three letters occur elsewhere but not together, the last (partial) block.
    const rare = ["item 2499", "item 2497 amox", "item 1 para", "item 1999", "ceti lot", "999 ceti", "Ítem 1"];
    for (const raw of ["para", "lot9", "item 25", "amox", "paracetamol", "m 2 a", "zzz", "lot96", ...rare]) {
      const term = normalizeSearchText(raw);
      const expected = catalog.filter((p) => productMatchesSearch(p, term)).slice(0, 50).map((p) => p.id);
      expect(searchProducts(catalog, raw).map((p) => p.id), raw).toEqual(expected);
    }
    // A stock change that adds a batch is seen by the next search, also when another product loses one in the same change.
    const withBatches = (list: CatalogProduct[], changes: Record<number, (p: CatalogProduct) => CatalogProduct["batches"]>) =>
      list.map((p, i) => (changes[i] ? { ...p, batches: changes[i]!(p) } : p));
    const restocked = withBatches(catalog, { 2499: (p) => [...p.batches, batch(9999, { batchNo: "FRESHLOT" })] });
    expect(searchProducts(restocked, "freshlot").map((p) => p.id)).toEqual([2500]);
    const moved = withBatches(restocked, { 10: (p) => [...p.batches, batch(9998, { batchNo: "NEWLOT" })], 20: () => [] });
    expect(searchProducts(moved, "newlot").map((p) => p.id)).toEqual([11]);
    expect(searchProducts(moved, "lot20").map((p) => p.id)).not.toContain(21);
    // A list taken over from the last one finds what the rule finds in it, short and rare terms alike.
    for (const raw of ["para", "lo", "newlot", "freshlot", "lot20", "item 20 amox", ...rare]) {
      const term = normalizeSearchText(raw);
      expect(searchProducts([...moved], raw).map((p) => p.id), raw).toEqual(moved.filter((p) => productMatchesSearch(p, term)).slice(0, 50).map((p) => p.id));
    }
  });

  it("a new catalog list built from an earlier one finds what the per-product rule finds", async () => {
    const { productMatchesSearch, normalizeSearchText } = await import("../../state/search");
    const { corpusThreshold } = await import("./results");
    const first = Array.from({ length: corpusThreshold + 300 }, (_, i) => product(i + 1, [batch(i + 1, { batchNo: `LOT${i}` })], { name: `Item ${i}` }));
    const terms = ["item 5", "item 17", "lot100", "renamed", "inserted", "lot2001", "item 2299", "it"];
    const check = (catalog: CatalogProduct[]) => {
      for (const raw of terms) {
        const term = normalizeSearchText(raw);
        const expected = catalog.filter((p) => productMatchesSearch(p, term)).slice(0, 50).map((p) => p.id);
        expect(searchProducts(catalog, raw).map((p) => p.id), raw).toEqual(expected);
      }
    };
    check(first);
    // Deleted, replaced, inserted and restocked products shift every later one's place.
    const second = first.filter((p) => p.id !== 6);
    second[99] = { ...second[99]!, name: "Renamed item" };
    second.splice(1000, 0, product(90000, [batch(90000, { batchNo: "LOT2001" })], { name: "Inserted item" }));
    second[1500] = { ...second[1500]!, batches: [...second[1500]!.batches, batch(90001, { batchNo: "LOT100" })] };
    check(second);
    // The earlier list keeps its own results.
    check(first);
    // A list of as many products with a few replaced in their places, one with a longer text, one with a shorter.
    const third = [...first];
    third[40] = { ...third[40]!, name: "Renamed item with a much longer name than before" };
    third[1200] = { ...third[1200]!, name: "It" };
    third[2250] = { ...third[2250]!, batches: [...third[2250]!.batches, batch(90002, { batchNo: "LOT2001" })] };
    check(third);
    expect(searchProducts(third, "item 1200")).toEqual([]);
    check(first);
  });

  it("stops finding a serial number once its unit is sold from the catalog in place", async () => {
    const { corpusThreshold } = await import("./results");
    const { dropSoldSerialUnits } = await import("../../checkout/stock");
    const catalog = Array.from({ length: corpusThreshold }, (_, i) => product(i + 1, [batch(i + 1)], { name: `Item ${i}` }));
    catalog.push(serialProduct(9000, [batch(9000)], [unit(1, 9000, "SN-ALPHA"), unit(2, 9000, "SN-BETA")], { name: "Guitar" }));
    expect(searchProducts(catalog, "sn-beta").map((p) => p.id)).toEqual([9000]);
    dropSoldSerialUnits(catalog, { lines: [{ productId: 9000, serialUnitIds: [2] }] as never });
    // Also when the next search is over a new list holding the same products.
    expect(searchProducts([...catalog], "sn-beta")).toEqual([]);
    expect(searchProducts(catalog, "sn-beta")).toEqual([]);
    expect(searchProducts(catalog, "sn-alpha").map((p) => p.id)).toEqual([9000]);
  });
});

// Which products the picker lists: search matches, alternates, and the one
// product whose serials are being edited.
import { productSearchLimit } from "../../state/constants";
import { productStockQuantity, isSerialTracked } from "../../state/batches";
import { catalogGeneration, normalizeSearchText, productMatchesSearch } from "../../state/search";
import type { CartLine, CatalogProduct } from "../../state/types";
import { matchSerialNumber } from "../serials";
import type { PickerContext } from "./context";

export const minSearchLength = 2;

// Each product's searchable texts, normalised once and joined by a character no
// typed term holds; rebuilt when its batches or serial units change in number.
const separator = "\u0000";
const haystacks = new WeakMap<CatalogProduct, { key: number; text: string }>();

function fingerprint(product: CatalogProduct): number {
  return (product.batches?.length ?? 0) * 2 ** 32 + (product.musical?.availableSerialUnits?.length ?? 0);
}

function haystackText(product: CatalogProduct): string {
  const m = product.musical;
  const parts: unknown[] = [product.name, product.genericName, product.composition, product.sku];
  if (m) {
    parts.push(m.barcode, m.hsn);
    if (m.model) parts.push(m.model.name, m.model.modelCode, m.model.category?.name, m.model.brand?.name);
    for (const spec of m.specifications ?? []) parts.push(spec.name, spec.value);
    for (const variant of m.variants ?? []) parts.push(variant.name, variant.value);
    for (const unit of m.availableSerialUnits ?? []) parts.push(unit.serialNumber, unit.normalizedSerial);
  }
  for (const batch of product.batches ?? []) parts.push(batch.batchNo);
  return parts.map(normalizeSearchText).join(separator);
}

function haystack(product: CatalogProduct): string {
  const key = fingerprint(product);
  const known = haystacks.get(product);
  if (known && known.key === key) return known.text;
  const text = haystackText(product);
  haystacks.set(product, { key, text });
  return text;
}

/** `productMatchesSearch` over texts normalised once per product. */
export function productMatchesTerm(product: CatalogProduct, term: string): boolean {
  if (term.includes(separator)) return productMatchesSearch(product, term);
  return haystack(product).includes(term);
}

// For a large catalog every product's texts stand in one string, one product
// after another, so a search is a few indexOf calls instead of one per product.
// Only that string is kept, not each product's text beside it: that halves
// what the search holds at 100,000 products (about 36 -> 15 MiB).
const productBreak = "\u0001";
interface Corpus {
  /** The list it was built from, and a copy of it as it was then. */
  source: readonly CatalogProduct[];
  products: CatalogProduct[];
  /** Where each product's text starts in `text`; one more entry past the end. */
  starts: Int32Array;
  /** Each product's fingerprint when its text was taken. */
  keys: Float64Array;
  text: string;
  /** The catalog's generation when the corpus was built. */
  generation: number;
  grams: TrigramBlocks;
}

// Which blocks of 32 consecutive products hold each three-character run
// (hashed into 4,096 buckets, one bit per block): a term is looked for only
// in the blocks that hold all of its runs, in catalog order. A rare term
// otherwise reads the whole corpus (about 3 ms at 100,000 products); the
// table costs about 1.5 MiB and 30 ms, built with the corpus.
const blockShift = 5;
const gramBits = 12;

interface TrigramBlocks {
  words: number;
  bits: Uint32Array;
}

function gramBucket(a: number, b: number, c: number): number {
  return Math.imul(a * 961 + b * 31 + c, 0x9e3779b1) >>> (32 - gramBits);
}

/** Marks the runs of text[from, end), the text of the product at `index`. */
function markTrigrams(grams: TrigramBlocks, text: string, from: number, end: number, index: number): void {
  const { words, bits } = grams;
  const block = index >> blockShift;
  const word = block >> 5;
  const bit = 1 << (block & 31);
  let a = text.charCodeAt(from);
  let b = text.charCodeAt(from + 1);
  for (let k = from + 2; k < end; k += 1) {
    const c = text.charCodeAt(k);
    bits[gramBucket(a, b, c) * words + word] |= bit;
    a = b;
    b = c;
  }
}

function trigramBlocks(text: string, starts: Int32Array, count: number): TrigramBlocks {
  const words = Math.ceil(Math.ceil(count / (1 << blockShift)) / 32);
  const grams = { words, bits: new Uint32Array(words << gramBits) };
  for (let index = 0; index < count; index += 1) markTrigrams(grams, text, starts[index] as number, (starts[index + 1] as number) - 1, index);
  return grams;
}
const corpora = new WeakMap<readonly CatalogProduct[], Corpus>();
export const corpusThreshold = 2000;

/** Built from this very list, unchanged since: catalog changes make a new list or move its generation. */
function isCurrent(corpus: Corpus, catalog: readonly CatalogProduct[]): boolean {
  return corpus.products.length === catalog.length && corpus.generation === catalogGeneration(catalog);
}

function textAt(corpus: Corpus, index: number): string {
  return corpus.text.slice(corpus.starts[index], (corpus.starts[index + 1] as number) - 1);
}

/**
 * The corpus of a catalog that holds as many products as the last one built,
 * taken over from it: a master-data refresh makes a new list in which most
 * products are the same objects, so only the texts that changed are read
 * again. Runs left behind by a changed text only widen the blocks searched;
 * every candidate is still checked against its text. Null when a product's
 * text changed in more than a few places (a full build is then as quick).
 */
function takenOver(last: Corpus, catalog: readonly CatalogProduct[], generation: number): Corpus | null {
  const changed = new Map<number, string>();
  const keys = last.keys.slice();
  const grams = { words: last.grams.words, bits: last.grams.bits.slice() };
  // Nothing was changed in place since the last build: a product that is the same object has the same text.
  const untouched = catalogGeneration(last.source) === last.generation;
  for (let index = 0; index < catalog.length; index += 1) {
    const product = catalog[index] as CatalogProduct;
    const same = product === last.products[index];
    if (same && untouched) continue;
    const key = fingerprint(product);
    if (same && key === last.keys[index]) continue;
    const text = haystackText(product);
    keys[index] = key;
    if (text === textAt(last, index)) continue;
    changed.set(index, text);
    if (changed.size > catalog.length >> 4) return null;
    markTrigrams(grams, text, 0, text.length, index);
  }
  if (changed.size === 0) return { ...last, source: catalog, products: [...catalog], keys, generation };
  // The joined text with the changed texts put in, copied in long runs.
  const pieces: string[] = [];
  const starts = last.starts.slice();
  let from = 0;
  let shift = 0;
  let next = 0;
  for (const [index, text] of [...changed].sort((x, y) => x[0] - y[0])) {
    for (; next <= index; next += 1) starts[next] = (last.starts[next] as number) + shift;
    const start = last.starts[index] as number;
    const end = (last.starts[index + 1] as number) - 1;
    pieces.push(last.text.slice(from, start), text);
    from = end;
    shift += text.length - (end - start);
  }
  for (; next <= catalog.length; next += 1) starts[next] = (last.starts[next] as number) + shift;
  pieces.push(last.text.slice(from));
  return { source: catalog, products: [...catalog], starts, keys, text: pieces.join(""), generation, grams };
}

/** A full build; the texts of products unchanged since `earlier` are taken from it instead of being normalised again. */
function built(catalog: readonly CatalogProduct[], generation: number, earlier: Corpus | null): Corpus {
  let positions: Map<CatalogProduct, number> | null = null;
  const at = (product: CatalogProduct) => (positions ??= new Map(earlier!.products.map((p, index) => [p, index]))).get(product);
  const count = catalog.length;
  const starts = new Int32Array(count + 1);
  const keys = new Float64Array(count);
  const parts: string[] = [];
  let offset = 0;
  // How far the earlier list's products sit from their places in this one (a product added or removed moves the rest).
  let drift = 0;
  catalog.forEach((product, index) => {
    const key = fingerprint(product);
    const k = !earlier ? undefined : earlier.products[index + drift] === product ? index + drift : at(product);
    if (k !== undefined) drift = k - index;
    const text = k !== undefined && earlier!.keys[k] === key ? textAt(earlier!, k) : haystackText(product);
    starts[index] = offset;
    keys[index] = key;
    parts.push(text);
    offset += text.length + 1;
  });
  starts[count] = offset;
  const text = parts.join(productBreak);
  return { source: catalog, products: [...catalog], starts, keys, text, generation, grams: trigramBlocks(text, starts, count) };
}

let lastCorpus: Corpus | null = null;

function corpusOf(catalog: readonly CatalogProduct[]): Corpus {
  const known = corpora.get(catalog);
  if (known && isCurrent(known, catalog)) return known;
  const generation = catalogGeneration(catalog);
  const last = known ?? lastCorpus;
  const corpus =
    (last && last.products.length === catalog.length ? takenOver(last, catalog, generation) : null) ?? built(catalog, generation, last);
  corpora.set(catalog, corpus);
  lastCorpus = corpus;
  return corpus;
}

function productAt(starts: Int32Array, from: number, to: number, position: number): number {
  let lo = from;
  let hi = to - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if ((starts[mid] as number) <= position) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The products of the blocks that hold every three-character run of the term, checked one by one. */
function searchBlocks(corpus: Corpus, term: string, limit: number): CatalogProduct[] {
  const { words, bits } = corpus.grams;
  const { starts, text } = corpus;
  const rows = new Set<number>();
  for (let k = 2; k < term.length; k += 1) rows.add(gramBucket(term.charCodeAt(k - 2), term.charCodeAt(k - 1), term.charCodeAt(k)) * words);
  const out: CatalogProduct[] = [];
  const count = corpus.products.length;
  for (let word = 0; word < words && out.length < limit; word += 1) {
    let candidates = 0xffffffff;
    for (const row of rows) {
      candidates &= bits[row + word] as number;
      if (candidates === 0) break;
    }
    while (candidates !== 0 && out.length < limit) {
      const lowest = candidates & -candidates;
      candidates ^= lowest;
      const block = (word << 5) + (31 - Math.clz32(lowest));
      const first = block << blockShift;
      const end = Math.min(count, (block + 1) << blockShift);
      // The block's texts alone (a slice shares the corpus's characters), so a miss reads no further.
      const base = starts[first] as number;
      const blockText = text.slice(base, starts[end]);
      let from = 0;
      while (out.length < limit) {
        const hit = blockText.indexOf(term, from);
        if (hit < 0) break;
        const index = productAt(starts, first, end, base + hit);
        out.push(corpus.products[index] as CatalogProduct);
        from = (starts[index + 1] as number) - base;
      }
    }
  }
  return out;
}

function searchCorpus(catalog: readonly CatalogProduct[], term: string, limit: number): CatalogProduct[] {
  const corpus = corpusOf(catalog);
  if (term.length >= 3) return searchBlocks(corpus, term, limit);
  const count = corpus.products.length;
  const out: CatalogProduct[] = [];
  let from = 0;
  while (out.length < limit) {
    const hit = corpus.text.indexOf(term, from);
    if (hit < 0) break;
    const index = productAt(corpus.starts, 0, count, hit);
    out.push(corpus.products[index] as CatalogProduct);
    from = corpus.starts[index + 1] as number;
  }
  return out;
}

/** The first `limit` catalog products, in catalog order, that match the text; none under 2 characters. */
export function searchProducts(catalog: readonly CatalogProduct[], text: unknown, limit = productSearchLimit): CatalogProduct[] {
  const term = normalizeSearchText(text);
  if (term.length < minSearchLength) return [];
  if (catalog.length >= corpusThreshold && !term.includes(separator) && !term.includes(productBreak)) return searchCorpus(catalog, term, limit);
  const out: CatalogProduct[] = [];
  for (const product of catalog) {
    if (productMatchesTerm(product, term)) {
      out.push(product);
      if (out.length >= limit) break;
    }
  }
  return out;
}

export function alternateProducts(catalog: readonly CatalogProduct[], source: CatalogProduct): CatalogProduct[] {
  const generic = normalizeSearchText(source.genericName);
  const composition = normalizeSearchText(source.composition);
  if (generic === "" && composition === "") return [];
  return catalog.filter((product) => {
    if (product.id === source.id || productStockQuantity(product) <= 0) return false;
    const g = normalizeSearchText(product.genericName);
    const c = normalizeSearchText(product.composition);
    const n = normalizeSearchText(product.name);
    if (generic !== "" && (g === generic || c.includes(generic) || n.includes(generic))) return true;
    return composition !== "" && c === composition;
  });
}

export function alternateMatchLabel(product: CatalogProduct, source: CatalogProduct): string {
  const g = normalizeSearchText(product.genericName);
  const c = normalizeSearchText(product.composition);
  if (g !== "" && g === normalizeSearchText(source.genericName)) return "Same Generic";
  if (c !== "" && c === normalizeSearchText(source.composition)) return "Same Composition";
  return "Related Match";
}

export function findProduct(ctx: Pick<PickerContext, "state">, id: unknown): CatalogProduct | null {
  if (id === null || id === undefined) return null;
  const wanted = Number(id);
  return ctx.state.catalog.find((product) => product.id === wanted) ?? null;
}

/** The cart line whose serials the picker edits, when it still is a serial line. */
export function pickerTargetLine(ctx: Pick<PickerContext, "state" | "vars">): { line: CartLine; product: CatalogProduct } | null {
  const id = ctx.vars.pickerTargetLineId;
  if (!id) return null;
  const line = ctx.state.cart.find((l) => l.lineId === id);
  const product = line ? findProduct(ctx, line.productId) : null;
  return line && product && isSerialTracked(product) ? { line, product } : null;
}

export function pickerResults(ctx: Pick<PickerContext, "state" | "vars"> & Partial<Pick<PickerContext, "billing">>): CatalogProduct[] {
  const target = pickerTargetLine(ctx);
  if (target) return [target.product];
  const { state } = ctx;
  if (state.pickerMode === "alternates") {
    const source = findProduct(ctx, state.pickerSourceProductId);
    if (!source) return [];
    const term = normalizeSearchText(state.productPickerSearch);
    const all = alternateProducts(state.catalog, source);
    return term === "" ? all : all.filter((p) => productMatchesTerm(p, term));
  }
  const found = searchProducts(state.catalog, state.productPickerSearch);
  // A scanned serial lists its product even when the typed spacing differs from the catalog's.
  const scanned = ctx.billing ? matchSerialNumber(ctx.billing, state.productPickerSearch) : null;
  if (scanned && !found.includes(scanned.product)) return [scanned.product, ...found].slice(0, productSearchLimit);
  return found;
}

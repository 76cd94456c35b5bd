// The product picker overlay: frame, search field and the listed product cards.
import { productSearchLimit } from "../../state/constants";
import { emptyHtml, html, laterHtml, placesHtml, type SafeHtml } from "../../state/html";
import { normalizeSearchText } from "../../state/search";
import { currentReservedSerialIds } from "../serials";
import type { PickerContext } from "./context";
import { renderProductCard } from "./productCard";
import { alternateMatchLabel, findProduct, minSearchLength, pickerResults, pickerTargetLine } from "./results";

type PickerViewContext = Pick<PickerContext, "state" | "vars" | "billing">;

function subtitle(ctx: PickerViewContext, mode: string, sourceName: string, batchId: string): string {
  if (mode === "serial-edit") return `Remove an incorrect serial or select a replacement from Inv #${batchId}.`;
  if (mode === "alternates") return `Showing in-stock alternates for ${sourceName}. Choose FIFO or pick a specific batch.`;
  return ctx.state.tenantIndustry === "pharmacy"
    ? "Search by product name, generic, composition, model, SKU, barcode or batch. Choose FIFO or pick a specific batch."
    : "Search by product name, model, manufacturer, HSN, SKU, barcode, or rack and add available stock to the bill.";
}

function placeholder(ctx: PickerViewContext, mode: string): string {
  if (mode === "alternates") return "Filter alternates by name, generic, composition or batch";
  return ctx.state.tenantIndustry === "pharmacy"
    ? "Type product, model, generic, composition, SKU or batch"
    : "Type product, model, manufacturer, SKU, barcode, or rack";
}

const PICKER_BLOCK_CARDS = 6;
/** A usual card with the space below it. */
const PICKER_CARD_HEIGHT_PX = 162;

export function renderProductPicker(ctx: PickerViewContext): SafeHtml {
  const { state, vars } = ctx;
  if (!state.showProductPicker) return emptyHtml;
  const target = pickerTargetLine(ctx);
  const mode = target ? "serial-edit" : state.pickerMode === "alternates" ? "alternates" : "search";
  const source = mode === "alternates" ? findProduct(ctx, state.pickerSourceProductId) : null;
  const title = mode === "serial-edit" ? "Edit selected serials" : mode === "alternates" ? "Product Alternates" : "Product Search";
  const search = state.productPickerSearch;
  const pharmacyTenant = state.tenantIndustry === "pharmacy";
  const products = pickerResults(ctx);
  const reserved = currentReservedSerialIds(ctx.billing);

  let message: SafeHtml = emptyHtml;
  let listed: typeof products = [];
  if (mode === "search" && normalizeSearchText(search).length < minSearchLength) {
    message = html`<p class="picker-empty">Type at least 2 characters to load matching products with live stock availability.</p>`;
  } else if (products.length === 0) {
    message =
      mode === "alternates"
        ? html`<p class="picker-empty">No in-stock alternates matched "${search}" for ${source?.name ?? "this product"}.</p>`
        : html`<p class="picker-empty">No products matched "${search}".</p>`;
  } else {
    listed = products;
  }
  const card = (product: (typeof products)[number]) => {
    const units = product.musical?.availableSerialUnits ?? [];
    return renderProductCard({
      billing: ctx.billing,
      product,
      pharmacyTenant,
      mode,
      badge: source ? alternateMatchLabel(product, source) : null,
      open: state.expandedBatchProductIds.includes(product.id),
      filter: state.batchSearchByProductId[String(product.id)] ?? "",
      packSizesExpanded: vars.expandedPackSizeProducts.has(product.id),
      reserved,
      unreserved: units.filter((unit) => !reserved.has(Number(unit.id))).length,
      editedLine: target?.line ?? null,
    });
  };
  // The cards stand in as many places as a search lists: the places a
  // shorter list leaves over keep their cards out of the page, so the list
  // growing back (the next key) patches them instead of building them anew.
  // They stand in blocks of six that the engine skips while out of view: the
  // cards a key changes below the fold are then neither styled nor laid out.
  // Six fill the results of a maximised 1080-line window; a key writes them in
  // its own frame. The blocks after the first are built only when written
  // (laterHtml): those below the fold right after the frame, those a taller
  // window shows at once. A list of one block empties the blocks after it at once.
  const blocks: SafeHtml[] = [];
  for (let at = 0; at < productSearchLimit; at += PICKER_BLOCK_CARDS) {
    const block = () => {
      const part = listed.slice(at, at + PICKER_BLOCK_CARDS).map(card);
      // Until it has been in view, a block stands at its cards' usual height; one without cards takes no room.
      const style = part.length > 0 ? `contain-intrinsic-size: auto ${part.length * PICKER_CARD_HEIGHT_PX}px` : "display: none";
      return html`<div class="picker-block" style="${style}">${placesHtml(part, PICKER_BLOCK_CARDS)}</div>`;
    };
    blocks.push(at > 0 && listed.length > PICKER_BLOCK_CARDS ? laterHtml(block) : block());
  }
  const results = html`${message}${blocks}`;

  const back =
    mode === "alternates"
      ? html`<button type="button" class="picker-back" data-action="back-to-product-search" title="Back to product search">&larr;</button>`
      : emptyHtml;
  const field =
    mode === "serial-edit"
      ? emptyHtml
      : html`<div class="picker-search"><form class="pos-field-scope"><input class="picker-search__input pos-text-input" type="text" autocomplete="off" spellcheck="false" placeholder="${placeholder(ctx, mode)}" value="${search}" data-picker-search-input="true" data-focus-key="picker-search" /></form></div>`;
  return html`<div class="picker-overlay" data-picker-overlay="true">
    <section class="picker-panel" role="dialog" aria-modal="true" aria-label="${title}">
      <header class="picker-header">
        ${back}
        <div class="picker-header__text">
          <h3 class="picker-title">${title}</h3>
          <p class="picker-subtitle">${subtitle(ctx, mode, source?.name ?? "", String(target?.line.batchId ?? ""))}</p>
        </div>
        <button type="button" class="picker-close" data-action="close-product-picker" title="${mode === "serial-edit" ? "Close serial editor" : "Close product search"}">&times;</button>
      </header>
      ${field}
      <div class="picker-results">${results}</div>
    </section>
  </div>`;
}

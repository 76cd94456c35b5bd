// One product card of the picker: names, tags, the primary button and the
// serial or inventory rows.
import { hasMultiplePriceSets, isBatchTracked, isSerialTracked, productStockQuantity } from "../../state/batches";
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import type { CartLine, CatalogProduct } from "../../state/types";
import { rowPackQty } from "../cartLines";
import { firstSellableBatch } from "../fifo";
import type { BillingContext } from "../context";
import { renderBatchSection, renderSerialSection } from "./rowTables";

export interface CardInput {
  billing: BillingContext;
  product: CatalogProduct;
  pharmacyTenant: boolean;
  mode: "search" | "alternates" | "serial-edit";
  /** Match badge in alternates mode. */
  badge: string | null;
  open: boolean;
  filter: string;
  packSizesExpanded: boolean;
  reserved: ReadonlySet<number>;
  unreserved: number;
  editedLine: CartLine | null;
}

function unitLabel(product: CatalogProduct): string {
  return typeof product.unitLabel === "string" && product.unitLabel.trim() !== "" ? product.unitLabel : "Unit";
}

/**
 * Up to this many characters a tag fits the card's row at any window the
 * program allows (the narrowest row holds some 80), so only a longer one
 * needs the clip that cuts it with an ellipsis: each clip costs the engine a
 * little on every key that changes the cards.
 */
const unclippedTagChars = 24;

function tag(text: string, extra = ""): SafeHtml {
  const clip = text.length > unclippedTagChars ? " picker-tag--clip" : "";
  return html`<span class="picker-tag${clip}${extra}" title="${text}">${text}</span>`;
}

function packSizeTags(input: CardInput): SafeHtml {
  const { product } = input;
  const label = unitLabel(product);
  if (product.batches.length === 0) return tag(`${rowPackQty(null, product)} ${label} / pack`);
  const sizes = [...new Set(product.batches.map((batch) => rowPackQty(batch, product)))].sort((a, b) => a - b);
  if (sizes.length === 1) return tag(`${sizes[0]} ${label} / pack`);
  const shown = input.packSizesExpanded ? sizes : sizes.slice(0, 3);
  const more = sizes.length - 3;
  const button =
    more > 0
      ? html`<button type="button" class="picker-tag picker-tag--button" data-action="toggle-pack-sizes" data-product-id="${product.id}">${input.packSizesExpanded ? "Show less" : `+${more} more`}</button>`
      : emptyHtml;
  return html`${tag(`Pack sizes: ${shown.join(", ")}`)}${button}`;
}

function modelTag(product: CatalogProduct): SafeHtml {
  const model = product.musical?.model;
  if (!model) return emptyHtml;
  const parts = [model.name, model.modelCode].map((v) => (typeof v === "string" ? v.trim() : "")).filter((v) => v !== "");
  return parts.length > 0 ? tag(`Model: ${parts.join(" · ")}`) : emptyHtml;
}

function canSell(input: CardInput, serial: boolean): boolean {
  const { product, billing } = input;
  const sellable = firstSellableBatch(billing, product) !== null;
  if (serial) return (product.musical?.availableSerialUnits?.length ?? 0) > 0 && sellable;
  return sellable;
}

function primaryButton(input: CardInput, serial: boolean, multiPrice: boolean): SafeHtml {
  const { product, open } = input;
  const enabled = canSell(input, serial);
  let action = "fifo-add";
  let label = isBatchTracked(product) ? "Add with FIFO" : "Add to Bill";
  if (serial) {
    action = "toggle-batches";
    label = input.mode === "serial-edit" ? (open ? "Hide Serials" : "Show Serials") : "Select Serial";
  } else if (multiPrice) {
    action = "toggle-batches";
    label = open ? "Hide Inventory" : "Choose Inventory";
  }
  return html`<button type="button" class="picker-primary pos-primary-button" data-action="${action}" data-product-id="${product.id}"${enabled ? "" : html` disabled`}>${label}</button>`;
}

export function renderProductCard(input: CardInput): SafeHtml {
  const { product } = input;
  const serial = isSerialTracked(product);
  const batchTracked = isBatchTracked(product);
  const multiPrice = !serial && hasMultiplePriceSets(product.batches.filter((b) => Number(b.availableQty) > 0));
  const rack = typeof product.rackNo === "string" ? product.rackNo.trim() : "";
  const stock = `Total Stock: ${productStockQuantity(product)}`;
  const section = serial
    ? renderSerialSection({ product, open: input.open, filter: input.filter, reserved: input.reserved, cart: input.billing.state.cart, editedLine: input.editedLine })
    : batchTracked || multiPrice
      ? renderBatchSection({ product, open: input.open, filter: input.filter, batchTracked })
      : emptyHtml;
  const alternates =
    input.pharmacyTenant && input.mode === "search"
      ? html`<button type="button" class="picker-link" data-action="show-alternates" data-product-id="${product.id}">Show Alternates</button>`
      : emptyHtml;
  return html`<article class="picker-card${input.open ? " is-open" : ""}" data-picker-product="${product.id}">
    <div class="picker-card__main">
      <div class="picker-card__info">
        <h4 class="picker-card__name" title="${product.name}">${product.name}</h4>
        ${product.genericName ? html`<p class="picker-card__meta" title="${product.genericName}">Generic: ${product.genericName}</p>` : emptyHtml}
        ${product.composition ? html`<p class="picker-card__meta" title="${product.composition}">Composition: ${product.composition}</p>` : emptyHtml}
        <div class="picker-tags">${input.badge ? tag(input.badge, " picker-tag--match") : emptyHtml}${product.sku ? tag(`SKU: ${product.sku}`) : emptyHtml}${modelTag(product)}${rack ? tag(`Rack: ${rack}`) : emptyHtml}${packSizeTags(input)}${product.isLoose ? tag("Loose Allowed", " picker-tag--loose") : emptyHtml}${tag(stock, " picker-tag--stock")}${serial ? tag(`Available locally: ${input.unreserved}`) : emptyHtml}</div>
      </div>
      <div class="picker-card__actions">${primaryButton(input, serial, multiPrice)}${alternates}</div>
    </div>
    ${section}
  </article>`;
}

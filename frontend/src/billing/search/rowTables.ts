// The open/close rows of a product card: its serial units or its inventory rows.
import { formatMoney } from "../../state/money";
import { html, type SafeHtml } from "../../state/html";
import { batchMatchesSearch, normalizeSearchText, normalizeSerialText, serialUnitMatchesSearch } from "../../state/search";
import type { CartLine, CatalogProduct, ProductBatch, SerialUnit } from "../../state/types";
import { findBatch, rowPackQty, sameBatch } from "../cartLines";

function dateText(value: string | null | undefined): string {
  const text = typeof value === "string" ? value.slice(0, 10) : "";
  return text === "" ? "-" : text;
}

function rowFilter(product: CatalogProduct, text: string, placeholder: string, disabled: boolean): SafeHtml {
  return html`<input class="picker-filter" type="text" placeholder="${placeholder}" value="${text}" data-batch-search-input="true" data-product-id="${product.id}"${disabled ? html` disabled` : ""} />`;
}

// The hint, the open/close toggle and the row filter; one template, as it is drawn for every card listed.
function sectionHead(product: CatalogProduct, open: boolean, what: "serial numbers" | "inventory options", hint: string, filter: SafeHtml): SafeHtml {
  return html`<div class="picker-section__head">
      <p class="picker-hint">${hint}</p>
      <button type="button" class="picker-toggle${open ? " is-open" : ""}" data-action="toggle-batches" data-product-id="${product.id}" title="${open ? `Collapse ${what}` : `Expand ${what}`}">${open ? "-" : "+"}</button>
      ${filter}
    </div>`;
}

export interface SerialSectionInput {
  product: CatalogProduct;
  open: boolean;
  filter: string;
  reserved: ReadonlySet<number>;
  cart: readonly CartLine[];
  /** The line whose serials are edited (serial edit mode), else null. */
  editedLine: CartLine | null;
}

interface UnitStatus {
  label: string;
  button: SafeHtml;
}

function unitStatus(input: SerialSectionInput, unit: SerialUnit, productLines: readonly CartLine[], openLine: CartLine | null): UnitStatus {
  const { product, editedLine } = input;
  const id = Number(unit.id);
  const use = (label: string) =>
    html`<button type="button" class="picker-row-button" data-action="use-serial" data-product-id="${product.id}" data-serial-unit-id="${id}">${label}</button>`;
  if (editedLine && editedLine.serialUnitIds.includes(id)) {
    return {
      label: "Selected on this item",
      button: html`<button type="button" class="picker-row-button is-danger" data-action="remove-line-serial" data-line-id="${editedLine.lineId}" data-serial-unit-id="${id}">Remove</button>`,
    };
  }
  if (input.reserved.has(id)) return { label: "Reserved locally", button: html`<button type="button" class="picker-row-button" disabled>Reserved</button>` };
  if (openLine && !sameBatch(openLine, unit.inventoryId)) {
    return { label: "Complete current pack", button: html`<button type="button" class="picker-row-button" disabled>Complete pack</button>` };
  }
  const onThisRow = productLines.some((line) => sameBatch(line, unit.inventoryId));
  if (!onThisRow && productLines.length > 0) return { label: "Another inventory row", button: use("Add new line") };
  return { label: "Available", button: use("Select") };
}

/** A scanned number matches in any case or spacing, as the scan itself does. */
function unitMatches(unit: SerialUnit, term: string, scanned: string): boolean {
  if (serialUnitMatchesSearch(unit, term)) return true;
  return scanned !== "" && [unit.serialNumber, unit.normalizedSerial].some((v) => normalizeSerialText(v).includes(scanned));
}

function isOpenPack(line: CartLine): boolean {
  const count = line.serialUnitIds.length;
  return count > 0 && count % Math.max(1, line.packQty) !== 0;
}

export function renderSerialSection(input: SerialSectionInput): SafeHtml {
  const { product, open, filter, editedLine } = input;
  const units = product.musical?.availableSerialUnits ?? [];
  const hint = editedLine
    ? "Selected serials are highlighted. Remove an incorrect serial, then select its replacement."
    : "Select serials from one inventory row. Its pack size, price and GST will be used.";
  const head = sectionHead(product, open, "serial numbers", hint, rowFilter(product, filter, "Search serial number", units.length === 0));
  if (!open) return html`<div class="picker-section picker-section--serials">${head}</div>`;
  const productLines = input.cart.filter((line) => line.productId === product.id);
  const openLine = editedLine ?? productLines.find(isOpenPack) ?? null;
  const term = normalizeSearchText(filter);
  const scanned = normalizeSerialText(filter);
  const listed = units
    .filter((unit) => !editedLine || sameBatch(editedLine, unit.inventoryId))
    .filter((unit) => unitMatches(unit, term, scanned));
  let body: SafeHtml;
  if (units.length === 0) body = html`<tr><td colspan="5" class="picker-empty">No available serial numbers are cached for this product.</td></tr>`;
  else if (listed.length === 0) body = html`<tr><td colspan="5" class="picker-empty">No matching serial numbers found for this product.</td></tr>`;
  else {
    body = html`${listed.map((unit) => {
      const row = findBatch(product, unit.inventoryId);
      const status = unitStatus(input, unit, productLines, openLine);
      const selected = status.label === "Selected on this item";
      return html`<tr class="picker-row${selected ? " is-selected" : ""}">
        <td><strong>${unit.serialNumber}</strong><small>${row ? `Inv #${row.id} | ${rowPackQty(row, product)} / pack | ${formatMoney(row.sellingPrice)}` : "Inventory details unavailable"}</small></td>
        <td>${dateText(unit.acquiredAt)}</td>
        <td>${dateText(unit.warrantyExpiresAt)}</td>
        <td><span class="picker-status">${status.label}</span></td>
        <td>${status.button}</td>
      </tr>`;
    })}`;
  }
  return html`<div class="picker-section picker-section--serials">${head}
    <table class="picker-table"><thead><tr><th>Serial Number</th><th>Acquired</th><th>Warranty Until</th><th>Status</th><th>Action</th></tr></thead>
    <tbody>${body}</tbody></table></div>`;
}

export interface BatchSectionInput {
  product: CatalogProduct;
  open: boolean;
  filter: string;
  batchTracked: boolean;
}

function batchLabel(batch: ProductBatch, batchTracked: boolean): string {
  if (!batchTracked) return `Inv #${batch.id}`;
  const no = typeof batch.batchNo === "string" ? batch.batchNo.trim() : "";
  return no === "" ? "No Batch" : no;
}

export function renderBatchSection(input: BatchSectionInput): SafeHtml {
  const { product, open, filter, batchTracked } = input;
  const hint = batchTracked ? "Search within batches for this product." : "This product has stock at different prices. Choose the inventory row to bill.";
  const placeholder = batchTracked ? "Search batch or expiry" : "Search inventory or received date";
  const head = sectionHead(product, open, "inventory options", hint, rowFilter(product, filter, placeholder, product.batches.length === 0));
  if (!open) return html`<div class="picker-section picker-section--batches">${head}</div>`;
  const term = normalizeSearchText(filter);
  const listed = product.batches.filter((batch) => batchMatchesSearch(batch, term));
  let body: SafeHtml;
  if (product.batches.length === 0) body = html`<tr><td colspan="5" class="picker-empty">No active inventory is available for this product.</td></tr>`;
  else if (listed.length === 0) body = html`<tr><td colspan="5" class="picker-empty">No matching inventory rows found for this product.</td></tr>`;
  else {
    body = html`${listed.map((batch) => {
      const qty = Number(batch.availableQty) || 0;
      const when = batchTracked && batch.expiryDate ? batch.expiryDate : batch.receivedAt;
      return html`<tr class="picker-row">
        <td><strong>${batchLabel(batch, batchTracked)}</strong></td>
        <td>${dateText(when)}</td>
        <td>${qty}</td>
        <td>${formatMoney(batch.sellingPrice)}</td>
        <td><button type="button" class="picker-row-button" data-action="use-batch" data-product-id="${product.id}" data-batch-id="${batch.id}"${qty <= 0 ? html` disabled` : ""}>${batchTracked ? "Use Batch" : "Use Inventory"}</button></td>
      </tr>`;
    })}`;
  }
  return html`<div class="picker-section picker-section--batches">${head}
    <table class="picker-table"><thead><tr><th>${batchTracked ? "Batch" : "Inventory"}</th><th>${batchTracked ? "Expiry" : "Received"}</th><th>Qty</th><th>Rate</th><th>Action</th></tr></thead>
    <tbody>${body}</tbody></table></div>`;
}

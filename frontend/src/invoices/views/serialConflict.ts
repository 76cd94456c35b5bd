// The serial-conflict dialog: one block per refused line with the units that
// may replace the refused ones, drawn while a correction is open.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import type { CompletedSale } from "../../state/types";
import type { InvoiceCorrectionContext } from "../correctionContext";
import { candidateUnits, canApplySerialConflict, conflictLines, requiredSerialCount, type SerialConflictItem } from "../serialConflict";

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");

function block(ctx: InvoiceCorrectionContext, reference: string, payload: CompletedSale, item: SerialConflictItem): SafeHtml {
  const line = payload.lines?.[item.line_index];
  const busy = ctx.vars.serialConflictBusy;
  const chosen = ((ctx.vars.serialConflictSelections as Record<string, number[]>)[String(item.line_index)] ?? []).map(Number);
  const required = requiredSerialCount(item, line);
  const candidates = candidateUnits(ctx, reference, item, line);
  const previous = (line?.serialNumbers ?? []).map(text).filter(Boolean);
  const previousText = previous.length ? previous.join(", ") : item.serial_number || "-";
  const status = item.status.replace(/_/g, " ");
  return html`<section class="serial-conflict-line" data-serial-conflict-line="${item.line_index}">
    <header class="serial-conflict-line__head">
      <div><strong>${item.product_name || text(line?.productName) || "Product"}</strong><span class="serial-conflict-line__index">Invoice line ${item.line_index + 1}</span></div>
      ${status ? html`<span class="desktop-invoice-status desktop-invoice-status--warning">${status}</span>` : emptyHtml}
    </header>
    ${item.reason ? html`<p class="serial-conflict-line__reason">${item.reason}</p>` : emptyHtml}
    <p class="serial-conflict-line__previous">Previously selected: <strong>${previousText}</strong></p>
    ${ctx.conflictNotice?.lineIndex === item.line_index ? html`<p class="serial-conflict-line__refused" role="alert">${ctx.conflictNotice.text}</p>` : emptyHtml}
    <div class="serial-conflict-line__pick">
      <span>Select serial numbers from this inventory row</span>
      <span class="serial-conflict-line__count">${chosen.length} / ${required} selected</span>
    </div>
    ${candidates.length
      ? html`<div class="serial-conflict-options">${candidates.map((unit) => {
          const id = Number(unit.id);
          return html`<label class="serial-conflict-option${chosen.includes(id) ? " is-selected" : ""}"><input type="checkbox" data-serial-conflict-line-index="${item.line_index}" data-serial-conflict-unit-id="${id}"${chosen.includes(id) ? html` checked` : emptyHtml}${busy ? html` disabled` : emptyHtml} /> <span>${unit.serialNumber}</span></label>`;
        })}</div>`
      : html`<p class="serial-conflict-line__empty">No replacement serial is currently available in this inventory row. Receive stock or correct the serial in the web application, then retry.</p>`}
  </section>`;
}

export function renderSerialConflictModal(ctx: InvoiceCorrectionContext): SafeHtml {
  const reference = ctx.vars.serialConflictReference;
  if (!reference) return emptyHtml;
  const queue = ctx.vars.localSaleQueue as Array<{ saleRef?: string; payload: CompletedSale }>;
  const sale = queue.find((r) => text(r.payload?.reference) === reference || r.saleRef === reference);
  const payload = sale?.payload;
  const busy = ctx.vars.serialConflictBusy;
  const lines = conflictLines(payload);
  const label = text(payload?.billNo) || reference;
  const disabled = busy ? html` disabled` : emptyHtml;
  return html`<div class="entity-modal-overlay serial-conflict-overlay">
    <div class="entity-modal-panel serial-conflict-modal" role="dialog" aria-modal="true" aria-label="Resolve Serial Conflict">
      <header class="serial-conflict-modal__head">
        <div><h2>Resolve Serial Conflict</h2><p>${label} will keep its items, values, payment, and timestamp.</p></div>
        <button type="button" class="serial-conflict-modal__close" data-action="close-serial-conflict-resolution" title="Close serial correction" aria-label="Close serial correction"${disabled}>&times;</button>
      </header>
      <div class="serial-conflict-modal__body">
        <p class="desktop-invoice-note is-warning">The server rejected the serial assignment. Choose each replacement deliberately. The previous and replacement serial numbers will be retained in the invoice sync audit.</p>
        ${payload ? html`${lines.map((item) => block(ctx, reference, payload, item))}` : emptyHtml}
      </div>
      <footer class="serial-conflict-modal__actions">
        <button type="button" class="pos-outline-button" data-action="close-serial-conflict-resolution"${disabled}>Cancel</button>
        <button type="button" class="pos-primary-button" data-action="apply-serial-conflict-resolution"${canApplySerialConflict(ctx) ? emptyHtml : html` disabled`}>${busy ? "Checking availability..." : "Apply & Retry Sync"}</button>
      </footer>
    </div>
  </div>`;
}

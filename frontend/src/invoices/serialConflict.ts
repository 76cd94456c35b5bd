// A serial-goods bill the server refused with "serial_conflict": the cashier
// picks replacement units from the freshly synchronised catalog, the queued
// sale gets them with one audit record per replaced unit, and it goes up again
// with the same number, lines, amounts, payments and time.
import { isActiveScope, markInvoiceListsStale } from "../state/scope";
import type { CatalogProduct, CompletedSale, CompletedSaleLine, SerialUnit } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import { isConnected } from "./context";
import type { InvoiceCorrectionContext } from "./correctionContext";

export interface SerialConflictItem {
  line_index: number;
  product_id: number;
  product_name: string;
  inventory_id: number | null;
  required_serial_count: number | null;
  serial_number: string;
  status: string;
  reason: string;
}

export interface SerialConflictResolution {
  resolvedAt: string;
  lineIndex: number;
  productId: number;
  productName: string;
  previousSerialUnitId: number | null;
  previousSerialNumber: string;
  replacementSerialUnitId: number;
  replacementSerialNumber: string;
}

type QueuedSale = { status?: unknown; saleRef?: string; payload: CompletedSale };

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const num = (value: unknown): number => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

function readItem(value: unknown): SerialConflictItem | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const index = Number(v.line_index);
  if (!Number.isInteger(index) || index < 0) return null;
  const inventory = num(v.inventory_id);
  const required = num(v.required_serial_count);
  return {
    line_index: index,
    product_id: num(v.product_id),
    product_name: text(v.product_name),
    inventory_id: inventory > 0 ? inventory : null,
    required_serial_count: required !== 0 ? required : null,
    serial_number: text(v.serial_number),
    status: text(v.status),
    reason: text(v.reason),
  };
}

/** The conflicted lines: one item per line index, the last reported one, in the order of first report. */
export function conflictLines(payload: CompletedSale | null | undefined): SerialConflictItem[] {
  const raw = (payload?.serialConflict as { conflicts?: unknown } | null | undefined)?.conflicts;
  const order: number[] = [];
  const byIndex = new Map<number, SerialConflictItem>();
  for (const item of Array.isArray(raw) ? raw.map(readItem) : []) {
    if (!item) continue;
    if (!byIndex.has(item.line_index)) order.push(item.line_index);
    byIndex.set(item.line_index, item);
  }
  return order.map((index) => byIndex.get(index) as SerialConflictItem);
}

export function requiredSerialCount(item: SerialConflictItem, line: CompletedSaleLine | undefined): number {
  if (item.required_serial_count) return Math.max(1, item.required_serial_count);
  return Math.max(1, Math.floor(num(line?.quantity)) * Math.max(1, num(line?.packQty)));
}

function lineRow(item: SerialConflictItem, line: CompletedSaleLine | undefined): number {
  return Number(item.inventory_id ?? line?.inventoryId ?? 0) || 0;
}

const freeUnits = (product: CatalogProduct | undefined): SerialUnit[] => product?.musical?.availableSerialUnits ?? [];

/** Units held elsewhere: the cart, the other tabs, and the store's other unsettled queued sales. */
function reservedElsewhere(ctx: InvoiceCorrectionContext, reference: string): Set<number> {
  return ctx.fix.reservedSerialIds(true, reference);
}

export function candidateUnits(ctx: InvoiceCorrectionContext, reference: string, item: SerialConflictItem, line: CompletedSaleLine | undefined): SerialUnit[] {
  const product = ctx.state.catalog.find((p) => p.id === item.product_id);
  const row = lineRow(item, line);
  const reserved = reservedElsewhere(ctx, reference);
  return freeUnits(product).filter((u) => !reserved.has(Number(u.id)) && (row === 0 || Number(u.inventoryId) === row));
}

function queuedSale(ctx: InvoiceCorrectionContext, reference: string | null): QueuedSale | null {
  if (!reference) return null;
  const queue = ctx.vars.localSaleQueue as QueuedSale[];
  return queue.find((r) => text(r.payload?.reference) === reference || r.saleRef === reference) ?? null;
}

function warn(ctx: InvoiceCorrectionContext, message: string): void {
  ctx.hooks.showToast(message, "warning");
}

function online(ctx: InvoiceCorrectionContext): boolean {
  return ctx.session() !== null && isConnected(ctx);
}

function selections(ctx: InvoiceCorrectionContext): Record<string, number[]> {
  return ctx.vars.serialConflictSelections as Record<string, number[]>;
}

export async function openSerialConflictResolution(ctx: InvoiceCorrectionContext, reference: string): Promise<void> {
  const { vars, hooks } = ctx;
  if (!online(ctx)) {
    warn(ctx, "Reconnect to the tenant before resolving a serial conflict.");
    hooks.render();
    return;
  }
  if (vars.serialConflictBusy) return;
  if (conflictLines(queuedSale(ctx, reference)?.payload).length === 0) {
    warn(ctx, "No serial conflict details are available for this invoice. Retry sync first.");
    hooks.render();
    return;
  }
  const scope = vars.operationalScope;
  vars.serialConflictBusy = true;
  hooks.render();
  try {
    // The free units must be the server's current ones.
    await ctx.fix.syncMasterData();
    await ctx.fix.refreshPendingSyncCounts();
    if (!isActiveScope(vars, scope)) return;
    const sale = queuedSale(ctx, reference);
    const lines = conflictLines(sale?.payload);
    if (!sale || lines.length === 0) {
      warn(ctx, "This serial conflict is no longer available to resolve.");
      return;
    }
    const chosen: Record<string, number[]> = {};
    for (const item of lines) {
      const stored = sale.payload.lines?.[item.line_index];
      const candidates = new Set(candidateUnits(ctx, reference, item, stored).map((u) => Number(u.id)));
      const limit = Math.max(1, item.required_serial_count ?? num(stored?.packQty) ?? 1);
      const own = [...new Set((stored?.serialUnitIds ?? []).map(Number))].filter((id) => candidates.has(id));
      chosen[String(item.line_index)] = own.slice(0, limit);
    }
    vars.serialConflictSelections = chosen;
    vars.serialConflictReference = reference;
    ctx.conflictNotice = null;
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    console.error("Desktop serial availability refresh failed", error);
    warn(ctx, error instanceof Error && error.message ? error.message : "Unable to refresh serial availability.");
  } finally {
    if (isActiveScope(vars, scope)) {
      vars.serialConflictBusy = false;
      hooks.render();
    }
  }
}

export function closeSerialConflictResolution(ctx: InvoiceCorrectionContext): void {
  if (ctx.vars.serialConflictBusy) return;
  ctx.conflictNotice = null;
  ctx.vars.serialConflictReference = null;
  ctx.vars.serialConflictSelections = {};
}

export function toggleSerialConflictUnit(ctx: InvoiceCorrectionContext, lineIndex: number, unitId: number, checked: boolean): void {
  const { vars, hooks } = ctx;
  const sale = queuedSale(ctx, vars.serialConflictReference);
  const item = conflictLines(sale?.payload).find((i) => i.line_index === lineIndex);
  if (!sale || !item || vars.serialConflictBusy) {
    hooks.render();
    return;
  }
  const limit = requiredSerialCount(item, sale.payload.lines?.[lineIndex]);
  const key = String(lineIndex);
  const current = selections(ctx)[key] ?? [];
  ctx.conflictNotice = null;
  if (checked) {
    if (current.includes(unitId)) return hooks.render();
    if (current.length >= limit) {
      // Shown at the line too, so the box the cashier ticked is drawn unticked again.
      const text = `Select exactly ${limit} serial number(s) for this invoice line.`;
      ctx.conflictNotice = { lineIndex, text };
      warn(ctx, text);
      hooks.render();
      return;
    }
    vars.serialConflictSelections = { ...selections(ctx), [key]: [...current, unitId] };
  } else {
    vars.serialConflictSelections = { ...selections(ctx), [key]: current.filter((id) => id !== unitId) };
  }
  hooks.render();
}

/** Whether "Apply & Retry Sync" may be pressed. */
export function canApplySerialConflict(ctx: InvoiceCorrectionContext): boolean {
  const { vars } = ctx;
  const reference = vars.serialConflictReference;
  const sale = queuedSale(ctx, reference);
  const lines = conflictLines(sale?.payload);
  if (vars.serialConflictBusy || !sale || !reference || lines.length === 0) return false;
  const reserved = reservedElsewhere(ctx, reference);
  const all: number[] = [];
  for (const item of lines) {
    const chosen = selections(ctx)[String(item.line_index)] ?? [];
    if (chosen.length !== requiredSerialCount(item, sale.payload.lines?.[item.line_index])) return false;
    if (chosen.some((id) => !(id > 0) || reserved.has(id))) return false;
    all.push(...chosen);
  }
  return new Set(all).size === all.length;
}

class CorrectionError extends Error {}

/**
 * The sale with the chosen units in place and the audit of every replaced
 * unit; throws a CorrectionError naming the first line that cannot take them.
 * Every line is checked before anything is written.
 */
export function correctedSale(
  ctx: InvoiceCorrectionContext,
  record: PendingSaleRecord,
  chosenByLine: Record<string, number[]>,
  now: string,
): CompletedSale {
  const payload = record.payload;
  const items = conflictLines(payload);
  if (items.length === 0) throw new CorrectionError("The serial conflict is no longer available to resolve.");
  const reference = text(payload.reference) || record.saleRef;
  const reserved = reservedElsewhere(ctx, reference);
  const lines = (payload.lines ?? []).map((line) => ({ ...line }));
  const resolutions: SerialConflictResolution[] = Array.isArray(payload.serialConflictResolutions)
    ? [...(payload.serialConflictResolutions as SerialConflictResolution[])]
    : [];
  const used = new Set<number>();
  for (const item of items) {
    const name = item.product_name;
    const line = lines[item.line_index];
    if (!line || Number(line.productId) !== item.product_id) throw new CorrectionError(`The saved ${name} line no longer matches this conflict.`);
    const required = requiredSerialCount(item, line);
    const chosen = [...new Set((chosenByLine[String(item.line_index)] ?? []).map(Number).filter((id) => Number.isSafeInteger(id) && id > 0))];
    const product = ctx.state.catalog.find((p) => p.id === item.product_id);
    const free = freeUnits(product);
    const units = chosen.map((id) => free.find((u) => Number(u.id) === id)).filter((u): u is SerialUnit => u !== undefined);
    if (chosen.length !== required || units.length !== required) {
      throw new CorrectionError(`Select exactly ${required} available serial number(s) for ${name}.`);
    }
    if (units.some((u) => reserved.has(Number(u.id)) || used.has(Number(u.id)))) {
      throw new CorrectionError(`One or more selected serial numbers for ${name} are already reserved.`);
    }
    const rows = new Set(units.map((u) => Number(u.inventoryId) || 0));
    const row = rows.size === 1 ? [...rows][0] : 0;
    if (!(row > 0)) throw new CorrectionError(`Choose serial numbers from one inventory row for ${name}.`);
    const batch = product?.batches.find((b) => Number(b.id) === row);
    if (!batch) throw new CorrectionError(`The selected inventory row for ${name} is no longer available.`);
    units.forEach((unit, k) => {
      used.add(Number(unit.id));
      const previousId = Number(line.serialUnitIds?.[k]);
      if (previousId === Number(unit.id)) return;
      resolutions.push({
        resolvedAt: now,
        lineIndex: item.line_index,
        productId: item.product_id,
        productName: name,
        previousSerialUnitId: Number.isFinite(previousId) && previousId !== 0 ? previousId : null,
        previousSerialNumber: text(line.serialNumbers?.[k]) || item.serial_number || "",
        replacementSerialUnitId: Number(unit.id),
        replacementSerialNumber: unit.serialNumber,
      });
    });
    // The line keeps what it was invoiced at (rate, GST, MRP and every amount):
    // only its units and the row that holds them change.
    lines[item.line_index] = {
      ...line,
      serialUnitIds: units.map((u) => Number(u.id)),
      serialNumbers: units.map((u) => u.serialNumber),
      inventoryId: row,
      batchNo: batch.batchNo || line.batchNo,
      expiryDate: batch.expiryDate || line.expiryDate,
    };
  }
  return { ...payload, lines, syncError: null, serialConflict: null, serialConflictResolutions: resolutions, serialCorrectedAt: now };
}

export async function applySerialConflictResolution(ctx: InvoiceCorrectionContext): Promise<void> {
  const { vars, hooks, fix } = ctx;
  const reference = vars.serialConflictReference;
  const scope = vars.operationalScope;
  if (!reference || !scope || !online(ctx)) {
    warn(ctx, "Reconnect to the tenant before applying a serial correction.");
    hooks.render();
    return;
  }
  if (vars.serialConflictBusy) return;
  vars.serialConflictBusy = true;
  hooks.render();
  try {
    await fix.syncMasterData();
    if (!isActiveScope(vars, scope)) return;
    const record = (await ctx.store.loadCompletedSales(scope)).find((r) => r.saleRef === reference || text(r.payload?.reference) === reference);
    if (!record || conflictLines(record.payload).length === 0) throw new CorrectionError("The serial conflict is no longer available to resolve.");
    const chosen = { ...selections(ctx) };
    const now = hooks.now().toISOString();
    let failure: unknown = null;
    // Built on the row as stored at the moment of writing, so an upload's
    // answer written just before is neither lost nor written over.
    const written = await ctx.store.mergeCompletedSale(record.saleRef, scope, (stored) => {
      try {
        return { payload: correctedSale(ctx, stored, chosen, now), status: "queued", syncedAt: stored.syncedAt };
      } catch (error) {
        failure = error;
        return null;
      }
    });
    if (failure) throw failure;
    if (!written) throw new CorrectionError("The serial conflict is no longer available to resolve.");
    if (!isActiveScope(vars, scope)) return;
    vars.serialConflictReference = null;
    vars.serialConflictSelections = {};
    vars.serialConflictBusy = false;
    vars.localInvoiceList = [];
    markInvoiceListsStale(vars);
    await fix.refreshPendingSyncCounts();
    if (!isActiveScope(vars, scope)) return;
    const uploading = ctx.state.connection === "syncing" || fix.uploads.busy;
    hooks.showToast(
      uploading
        ? "Serial correction saved with an audit trail. It will sync right after the upload that is running now."
        : "Serial correction saved with an audit trail. Retrying invoice sync.",
      "info",
    );
    await fix.startSync();
  } catch (error) {
    if (!isActiveScope(vars, scope)) return;
    if (!(error instanceof CorrectionError)) console.error("Desktop serial correction failed", error);
    warn(ctx, error instanceof Error && error.message ? error.message : "The serial correction could not be saved.");
  } finally {
    if (isActiveScope(vars, scope)) {
      vars.serialConflictBusy = false;
      hooks.render();
    }
  }
}

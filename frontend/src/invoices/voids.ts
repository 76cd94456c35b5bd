// Voiding and discarding bills after they were finalised. Online a posted
// invoice is voided on the server at once; otherwise the void is recorded on
// the queued copy of the sale (its stock comes back at once) and the upload
// carries it later, and while still offline it can be cancelled. A discard
// deletes a sale that never reached the server. Each of these waits for an
// upload in flight and then decides on the queued row as that upload left it.
import type { PostedInvoice } from "../state/postedInvoice";
import { isActiveScope, markInvoiceListsStale } from "../state/scope";
import type { CompletedSale, PendingSaleStatus, PostedInvoiceContext } from "../state/types";
import type { PendingSaleRecord } from "../store/records";
import { deductSaleStock, restoreSaleStock } from "../sync/masterState";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { isConnected } from "./context";
import type { InvoiceCorrectionContext } from "./correctionContext";
import { showLoaded } from "./detail";
import { refreshInvoiceWorkspace } from "./list";

const text = (value: unknown): string => (typeof value === "string" ? value.trim() : "");
const serverId = (payload: CompletedSale | undefined): number => {
  const id = Number(payload?.syncedInvoiceId);
  return Number.isSafeInteger(id) && id > 0 ? id : 0;
};
const nowIso = (ctx: InvoiceCorrectionContext): string => ctx.hooks.now().toISOString();

function warn(ctx: InvoiceCorrectionContext, message: string): void {
  ctx.hooks.showToast(message, "warning");
  ctx.hooks.render();
}

/** Online as the corrections mean it: a session and a connection neither offline nor suspended. */
function online(ctx: InvoiceCorrectionContext): boolean {
  return ctx.session() !== null && isConnected(ctx);
}

/** Runs one correction at a time: a second click while one runs does nothing. */
async function oneAtATime(ctx: InvoiceCorrectionContext, work: () => Promise<void>): Promise<void> {
  if (ctx.vars.invoiceCorrectionBusy) return;
  ctx.vars.invoiceCorrectionBusy = true;
  const scope = ctx.vars.operationalScope;
  ctx.hooks.render();
  try {
    await work();
  } finally {
    if (isActiveScope(ctx.vars, scope)) {
      ctx.vars.invoiceCorrectionBusy = false;
      ctx.hooks.render();
    }
  }
}

async function findQueued(ctx: InvoiceCorrectionContext, match: (record: PendingSaleRecord) => boolean): Promise<PendingSaleRecord | null> {
  const scope = ctx.vars.operationalScope;
  if (!scope) return null;
  return (await ctx.store.loadCompletedSales(scope)).find(match) ?? null;
}

const byReference = (reference: string) => (record: PendingSaleRecord) =>
  record.saleRef === reference || text(record.payload?.reference) === reference;

/** The reason typed for a void, or null (cancelled, empty, or too short). */
export function promptVoidReason(ctx: InvoiceCorrectionContext, label: string): string | null {
  const reason = text(ctx.fix.prompt(`Enter the reason for voiding ${label}:`));
  if (!reason) return null;
  if (reason.length < 5) {
    warn(ctx, "Enter at least 5 characters for the void reason.");
    return null;
  }
  return reason;
}

async function afterQueueChange(ctx: InvoiceCorrectionContext, preserveSelection: boolean): Promise<void> {
  ctx.vars.localInvoiceList = [];
  markInvoiceListsStale(ctx.vars);
  await ctx.fix.refreshPendingSyncCounts();
  await refreshInvoiceWorkspace(ctx, preserveSelection);
}

export async function voidPostedInvoice(ctx: InvoiceCorrectionContext): Promise<void> {
  const { vars, state } = ctx;
  const invoice = vars.activeInvoice as PostedInvoice | null;
  if (!invoice || !vars.userPermissions.salesVoid || !invoice.can_void) {
    warn(ctx, "Your role cannot void this invoice.");
    return;
  }
  if (vars.invoiceCorrectionBusy) return;
  const reason = promptVoidReason(ctx, invoice.invoice_no);
  if (!reason) return;
  const session = ctx.session();
  if (!session || state.connection === "offline" || state.connection === "suspended") {
    const queued = await findQueued(ctx, (record) => serverId(record.payload) === invoice.id);
    if (!queued) warn(ctx, "This server invoice needs an online connection before it can be voided.");
    else await voidLocalInvoice(ctx, queued.saleRef, reason);
    return;
  }
  await oneAtATime(ctx, async () => {
    const scope = vars.operationalScope;
    const context: PostedInvoiceContext = vars.activeInvoiceSource ?? "invoice-workspace";
    // A retry after a lost answer is the same void.
    const slot = `${scope}|${invoice.id}`;
    const key = ctx.keys.voids.get(slot) ?? ctx.fix.newKey();
    ctx.keys.voids.set(slot, key);
    let voided: PostedInvoice;
    try {
      voided = await ctx.client.voidInvoice(session, invoice.id, reason, key);
    } catch (error) {
      if (!isActiveScope(vars, scope)) return;
      console.error("Desktop invoice void failed", error);
      warn(ctx, isDesktopTenantSessionError(error) ? error.message : "Unable to void this invoice right now.");
      return;
    }
    if (!isActiveScope(vars, scope)) return;
    ctx.keys.voids.delete(slot);
    // This device's copy of the sale follows the server, so it is shown voided offline too.
    await markQueuedCopyVoided(ctx, voided).catch((error: unknown) => console.error("Desktop local invoice copy could not be marked voided", error));
    if (!isActiveScope(vars, scope)) return;
    // The voided invoice replaces whatever copy of it is shown, and a load of it still on its way is dropped.
    ctx.detail.seq += 1;
    if ((vars.activeInvoice as PostedInvoice | null)?.id === invoice.id) showLoaded(ctx, voided, context);
    markInvoiceListsStale(vars);
    state.notice = `Invoice ${voided.invoice_no} was voided.`;
    ctx.hooks.showToast(state.notice, "info");
    ctx.hooks.render();
    // The void stands whatever the stock refresh does; its failure is a warning of its own.
    try {
      await ctx.fix.syncMasterData();
    } catch (error) {
      console.error("Desktop master data refresh failed after invoice void", error);
      if (isActiveScope(vars, scope)) {
        warn(ctx, `Invoice ${voided.invoice_no} was voided, but the stock could not be refreshed. It will be refreshed with the next sync.`);
      }
    }
    if (isActiveScope(vars, scope)) await refreshInvoiceWorkspace(ctx, true);
  });
}

async function markQueuedCopyVoided(ctx: InvoiceCorrectionContext, invoice: PostedInvoice): Promise<void> {
  const scope = ctx.vars.operationalScope;
  const queued = await findQueued(ctx, (record) => serverId(record.payload) === invoice.id);
  if (!scope || !queued) return;
  await ctx.store.mergeCompletedSale(queued.saleRef, scope, (stored) =>
    stored.payload?.voidedAt
      ? null
      : {
          payload: settledVoid(ctx, stored.payload, invoice),
          status: "synced",
          syncedAt: stored.syncedAt,
        },
  );
  await ctx.fix.refreshPendingSyncCounts();
}

/** The payload once the server holds its void. */
function settledVoid(ctx: InvoiceCorrectionContext, payload: CompletedSale, invoice: PostedInvoice): CompletedSale {
  return {
    ...payload,
    voidRequested: false,
    voidedAt: text(invoice.voided_at) || nowIso(ctx),
    voidReason: text(invoice.void_reason) || text(payload.voidReason) || null,
    voidSentAt: null,
    syncError: null,
  };
}

export async function voidLocalInvoice(ctx: InvoiceCorrectionContext, reference: string, givenReason?: string | null): Promise<void> {
  const { vars, state } = ctx;
  if (state.connection === "suspended") {
    warn(ctx, "Invoice changes are unavailable while this tenant is suspended.");
    return;
  }
  if (!vars.userPermissions.salesVoid) {
    warn(ctx, "Your role does not have Sales void access.");
    return;
  }
  if (vars.invoiceCorrectionBusy) return;
  const ref = text(reference);
  const unavailable = "This local invoice is not available to void.";
  const queued = ref ? await findQueued(ctx, byReference(ref)) : null;
  if (!queued || text(queued.payload?.voidedAt)) {
    warn(ctx, unavailable);
    return;
  }
  const reason = givenReason ?? promptVoidReason(ctx, text(queued.payload.billNo) || ref);
  if (!reason) return;
  await oneAtATime(ctx, async () => {
    const scope = vars.operationalScope;
    if (!scope) return;
    const out: { payload: CompletedSale | null; first: boolean } = { payload: null, first: false };
    // Decided on the row as an upload in flight leaves it.
    await ctx.fix.uploads.exclusive(() =>
      ctx.store.mergeCompletedSale(queued.saleRef, scope, (stored) => {
        const payload = stored.payload;
        if (!payload || text(payload.voidedAt)) return null;
        out.first = !payload.voidRequested;
        out.payload = {
          ...payload,
          voidRequested: true,
          voidReason: reason,
          // A first request is a new void; asking again is still that one.
          voidRequestKey: out.first ? ctx.fix.newKey() : text(payload.voidRequestKey) || ctx.fix.newKey(),
          voidSentAt: out.first ? null : payload.voidSentAt ?? null,
          syncError: null,
        };
        return { payload: out.payload, status: stored.status, syncedAt: stored.syncedAt };
      }),
    );
    if (!isActiveScope(vars, scope)) return;
    if (!out.payload) {
      warn(ctx, unavailable);
      await afterQueueChange(ctx, true);
      return;
    }
    if (out.first) restoreSaleStock(state.catalog, out.payload);
    vars.localInvoiceList = [];
    markInvoiceListsStale(vars);
    ctx.hooks.showToast("Void request saved. It will sync automatically when the server is available.", "info");
    if (online(ctx)) await ctx.fix.startSync();
    else await afterQueueChange(ctx, true);
  });
}

type CancelRefusal = "none" | "applied" | "sent";

const cancelRefusals: Record<CancelRefusal, string> = {
  none: "There is no pending void request to cancel.",
  applied: "The server has already voided this invoice, so the void request can no longer be cancelled.",
  sent: "This void request was already sent to the server, so it can no longer be cancelled. Reconnect to see whether the server voided the invoice.",
};

function cancelRefusal(payload: CompletedSale | undefined): CancelRefusal | null {
  if (!payload?.voidRequested && !text(payload?.voidedAt)) return "none";
  if (text(payload?.voidedAt)) return "applied";
  if (text(payload?.voidSentAt)) return "sent";
  return null;
}

export async function cancelLocalVoid(ctx: InvoiceCorrectionContext, reference: string): Promise<void> {
  const { vars, state } = ctx;
  if (!vars.userPermissions.salesVoid) {
    warn(ctx, "Your role does not have Sales void access.");
    return;
  }
  if (state.connection !== "offline" && state.connection !== "suspended") {
    warn(ctx, "A pending void can only be cancelled while offline, before the server processes it.");
    return;
  }
  if (vars.invoiceCorrectionBusy) return;
  const ref = text(reference);
  const queued = ref ? await findQueued(ctx, byReference(ref)) : null;
  const early = queued ? cancelRefusal(queued.payload) : "none";
  if (early === "none") {
    warn(ctx, cancelRefusals.none);
    return;
  }
  await oneAtATime(ctx, async () => {
    const scope = vars.operationalScope;
    if (!scope || !queued) return;
    const out: { refusal: CancelRefusal | null; payload: CompletedSale | null } = { refusal: early, payload: null };
    if (out.refusal === null) {
      await ctx.fix.uploads.exclusive(() =>
        ctx.store.mergeCompletedSale(queued.saleRef, scope, (stored) => {
          out.refusal = cancelRefusal(stored.payload);
          if (out.refusal) return null;
          const status: PendingSaleStatus = serverId(stored.payload) > 0 ? "synced" : stored.status === "failed" ? "queued" : stored.status;
          out.payload = { ...stored.payload, voidRequested: false, voidReason: null, voidRequestKey: null, voidSentAt: null, syncError: null };
          return { payload: out.payload, status, syncedAt: stored.syncedAt };
        }),
      );
    }
    if (!isActiveScope(vars, scope)) return;
    if (out.refusal || !out.payload) {
      // The bill shows what the queue now holds.
      warn(ctx, cancelRefusals[out.refusal ?? "none"]);
      await afterQueueChange(ctx, true);
      return;
    }
    deductSaleStock(state.catalog, out.payload);
    await afterQueueChange(ctx, true);
    ctx.hooks.showToast("Pending void request cancelled.", "info");
    ctx.hooks.render();
  });
}

/** A void the server already holds completes the pending local request of that sale. */
export async function reconcileServerVoid(ctx: InvoiceCorrectionContext, invoice: PostedInvoice): Promise<void> {
  if (invoice.status !== "voided") return;
  const scope = ctx.vars.operationalScope;
  const queued = await findQueued(ctx, (record) => serverId(record.payload) === invoice.id);
  if (!scope || !queued?.payload?.voidRequested || !isActiveScope(ctx.vars, scope)) return;
  await ctx.store.mergeCompletedSale(queued.saleRef, scope, (stored) =>
    stored.payload?.voidRequested ? { payload: settledVoid(ctx, stored.payload, invoice), status: "synced", syncedAt: stored.syncedAt } : null,
  );
  await ctx.fix.refreshPendingSyncCounts();
}

/** How long a discard asks the server whether it already holds the bill. */
export const DISCARD_LOOKUP_MS = 10_000;

/**
 * Whether the server holds a numbered bill: "posted", "absent", "unknown"
 * when it could not say, or "unasked" offline or without a number to ask by
 * (then only the queue decides).
 */
async function serverKnows(ctx: InvoiceCorrectionContext, reference: string): Promise<"posted" | "absent" | "unknown" | "unasked"> {
  const session = ctx.session();
  const queued = await findQueued(ctx, byReference(reference));
  const billNo = text(queued?.payload?.billNo);
  if (!session || !online(ctx) || !billNo || serverId(queued?.payload) > 0) return "unasked";
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<"unknown">((resolve) => (timer = setTimeout(() => resolve("unknown"), DISCARD_LOOKUP_MS)));
  const asked = ctx.client.lookupInvoice(session, billNo).then(
    () => "posted" as const,
    (error: unknown) => (isDesktopTenantSessionError(error) && error.status === 404 ? ("absent" as const) : ("unknown" as const)),
  );
  try {
    return await Promise.race([asked, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

export async function discardLocalInvoice(ctx: InvoiceCorrectionContext, reference: string): Promise<void> {
  const { vars, state } = ctx;
  if (!vars.userPermissions.salesDelete) {
    warn(ctx, "Your role does not have Sales delete access.");
    return;
  }
  if (vars.invoiceCorrectionBusy) return;
  const ref = text(reference);
  if (!ref) return;
  if (!ctx.fix.confirm(`Discard local invoice ${ref}? This cannot be undone.`)) return;
  await oneAtATime(ctx, async () => {
    const scope = vars.operationalScope;
    if (!scope) return;
    // A bill the server accepted, even during an upload still in flight, stays: it can be voided instead.
    const outcome = await ctx.fix.uploads.exclusive(async () => {
      const known = await serverKnows(ctx, ref);
      if (known === "posted" || known === "unknown") return known;
      return ctx.store.removeCompletedSaleUnless(ref, scope, (stored) => {
        if (serverId(stored.payload) > 0 || stored.status === "synced") return "posted" as const;
        // Sent without an answer: only the server can tell, unless it just did.
        if (text(stored.payload?.uploadUnansweredAt) && known !== "absent") return "unanswered" as const;
        return null;
      });
    });
    if (!isActiveScope(vars, scope)) return;
    if (outcome === "posted") {
      warn(ctx, `Invoice ${ref} has already been posted to the server, so it cannot be discarded. Void it instead.`);
      await afterQueueChange(ctx, true);
      return;
    }
    if (outcome === "unanswered") {
      warn(ctx, `Invoice ${ref} may already be on the server: its last upload got no answer. Sync again before discarding it.`);
      await afterQueueChange(ctx, true);
      return;
    }
    if (outcome === "unknown") {
      warn(ctx, `The server could not confirm that invoice ${ref} was never posted, so it was kept. Try again in a moment.`);
      return;
    }
    if (outcome === "missing") {
      warn(ctx, `Local invoice ${ref} is no longer stored on this device.`);
      await afterQueueChange(ctx, false);
      return;
    }
    vars.selectedInvoice = null;
    vars.localInvoiceList = [];
    if (state.checkoutSummary?.reference === ref) state.checkoutSummary = null;
    await afterQueueChange(ctx, false);
    ctx.hooks.showToast(`Local invoice ${ref} was discarded.`, "info");
    ctx.hooks.render();
  });
}

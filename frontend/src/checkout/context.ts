// What checkout reads and writes: the POS state, the application variables and
// the routines of neighbouring subsystems, plugged in by the shell.
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { DraftBillSnapshot, PaymentMode } from "../state/types";
import type { DesktopLocalStore } from "../store/localStore";
import type { PostedItem } from "../sync/syncNow";
import type { SyncRunResult } from "../sync/syncResult";

/** One editable payment row; amounts are kept as typed text. */
export type PaymentRow = {
  entryKey: string;
  paymentMode: PaymentMode;
  amount: string;
  referenceNo: string;
  notes: string;
};

export type ToastTone = "warning" | "info";

/** A focus key, or one field of a payment row. */
export type CheckoutFocusTarget =
  | string
  | { kind: "payment-entry-amount" | "payment-entry-mode" | "payment-entry-reference"; entryKey: string };

/** What the payment entry and the clamps need. */
export interface PaymentHooks {
  render(): void;
  /** A random version-4 UUID. */
  newId(): string;
  setPendingFocus(target: CheckoutFocusTarget): void;
  /**
   * Points redeemed on the posted invoice being edited, when it belongs to this
   * customer (they return to the customer when the invoice is replaced); else 0.
   */
  editedInvoiceRedeemedPoints?(customerId: number): number;
}

export interface PaymentContext {
  state: PosState;
  vars: AppVariables;
  hooks: PaymentHooks;
}

export interface CheckoutHooks extends PaymentHooks {
  showToast(text: string, tone: ToastTone): void;
  activeFocusKey(): string;
  /** False (with the text as notice and warning) while a posted invoice is being edited. */
  ensureNotEditingInvoice(text: string): boolean;
  /** The text that forbids billing now, or null. */
  billingBlockerMessage(): string | null;
  /** The first serial problem of the cart, or null. */
  validateCartSerials(): string | null;
  /** True when billing may go on; when false it has reported and closed the payment entry. */
  ensureCashSessionForBilling(): Promise<boolean>;
  /** The active bill as its draft snapshot. */
  captureBillSnapshot(): DraftBillSnapshot;
  /** Drops a pending draft autosave: the finished draft is written with the sale. */
  cancelAutosave?(): void;
  /** Writes the active tab's draft (and its active key). */
  saveActiveDraft(): Promise<void>;
  /** The tenant session, or null when signed out. */
  currentSession(): unknown | null;
  /** One upload of the store's queue. */
  runSalesSync(): Promise<SyncRunResult>;
  refreshPendingSyncCounts(): Promise<void>;
  alertSyncProblems(result: SyncRunResult): void;
  /** Marks the summary on screen posted with the server's answer. */
  markCheckoutPosted(item: PostedItem): void;
  refreshMasterDataInBackground(failureText: string): void;
  /** Reloads the invoice list when it is on screen. */
  reloadInvoiceWorkspace?(): void;
  /** Rebuilds the in-memory catalog from the cache minus the stored queue. */
  reloadCatalog(): Promise<void>;
  now(): Date;
  makeOfflineReference?(now: Date): string;
}

export interface CheckoutContext extends PaymentContext {
  hooks: CheckoutHooks;
  store: DesktopLocalStore;
}

export function setNotice(ctx: { state: PosState; hooks: { showToast?(t: string, tone: ToastTone): void } }, text: string, tone: ToastTone | null = null): void {
  ctx.state.notice = text;
  if (tone) ctx.hooks.showToast?.(text, tone);
}

// What the cash subsystem works on: the shared state, its tenant requests,
// the browser storage of its cache, and the routines of other subsystems it
// reaches only through hooks.
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { WorkspaceId } from "../state/types";
import type { KeyValueStorage } from "../tenant/records";
import type { DesktopTenantSession } from "../tenant/session";
import type { CashTenantApi } from "./requests";

export type CashToastTone = "info" | "warning";

export interface CashHooks {
  render(): void;
  showToast(text: string, tone: CashToastTone): void;
  setPendingFocus(key: string): void;
  switchWorkspace(view: WorkspaceId): unknown;
  /** Closes the payment entry without recording anything. */
  closePaymentEntry(): void;
  /** The text in a field of the page, or null when the field is not on screen. */
  readField(id: string): string | null;
  /** Empties fields whose typed text the page keeps across renders. */
  clearFields(ids: readonly string[]): void;
  /**
   * Uploads this register's pending bills (after any upload in flight) and
   * answers how many are still pending afterwards.
   */
  uploadPendingSales(): Promise<number>;
  now(): Date;
}

/** A write whose answer never came keeps its key, so the same retry is not applied twice. */
export interface UnansweredWrite {
  body: string;
  key: string;
}

export interface CashContext {
  state: PosState;
  vars: AppVariables;
  api: CashTenantApi;
  storage: KeyValueStorage | null;
  session(): DesktopTenantSession | null;
  hooks: CashHooks;
  newKey(): string;
  /** Private bookkeeping of this subsystem (not part of the shared state). */
  local: {
    /** Counts completed writes; a list request begun before one is stale. */
    writeSeq: number;
    /** The write count when the list request in flight began. */
    refreshWriteSeq: number;
    unanswered: Map<string, UnansweredWrite>;
  };
}

export function createCashLocal(): CashContext["local"] {
  return { writeSeq: 0, refreshWriteSeq: 0, unanswered: new Map() };
}

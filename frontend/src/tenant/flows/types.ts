// What the cashier's session actions (sign-in, register approval, store
// switch, sign-out) need from the tenant client, the session logic and the
// shell around them. The application passes the real objects; tests script them.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { DesktopBootstrapPayload, RegisterClaim } from "../../state/types";

export interface FlowSession {
  baseUrl: string;
  token: string;
}

export interface FlowTenantApi {
  login(form: { baseUrl: string; email: string; password: string; deviceName?: string }): Promise<{
    session: FlowSession;
    payload: DesktopBootstrapPayload;
  }>;
  logout(session: FlowSession): Promise<void>;
  clear(): Promise<void>;
  switchStore(session: FlowSession, storeId: number): Promise<DesktopBootstrapPayload>;
  requestRegisterClaim(session: FlowSession): Promise<DesktopBootstrapPayload>;
  registerClaimStatus(session: FlowSession): Promise<DesktopBootstrapPayload>;
}

/** Session routines owned by the start-up and heartbeat logic. */
export interface FlowSessionHooks {
  applyBootstrap(payload: DesktopBootstrapPayload, verified?: boolean): unknown;
  applyTenantContext(payload: DesktopBootstrapPayload): void;
  clearTenantSuspensionMemo(): void;
  scheduleHeartbeat(delayMs?: number): void;
  stopHeartbeat(): void;
  cancelOfflineLimitRetry(): void;
  /** Operational and master scope to none, master lists emptied, checkpoint and context hash forgotten. */
  dropScope(): void;
  resetInvoiceWorkspace(): void;
  closePostedInvoice(): void;
  /** Saves the active bill's draft; may reject. */
  saveActiveDraft(): Promise<unknown> | unknown;
  reloadPage(): void;
}

export type FlowVars = Pick<
  AppVariables,
  | "currentSession"
  | "bootstrapPayload"
  | "screenPhase"
  | "authBusy"
  | "authError"
  | "loginForm"
  | "registerClaim"
  | "registerClaimPollTimer"
  | "operationalScope"
  | "profileMenuOpen"
>;

export interface FlowContext {
  state: Pick<PosState, "notice" | "storeName" | "cashierName" | "connection">;
  vars: FlowVars;
  client: FlowTenantApi;
  hooks: FlowSessionHooks;
  render(): void;
  showToast(text: string, tone: "info" | "warning"): void;
  setPendingFocus(key: string): void;
  setTimer?(run: () => void, ms: number): ReturnType<typeof setTimeout>;
  clearTimer?(timer: ReturnType<typeof setTimeout>): void;
}

export const registerClaimPollMs = 5_000;
export const deviceName = "Talvex Desktop POS";

/** The client's error type, recognised by name so this layer needs no class import. */
export function tenantErrorMessage(error: unknown): string | null {
  if (error && typeof error === "object" && (error as { name?: unknown }).name === "DesktopTenantSessionError") {
    const message = (error as { message?: unknown }).message;
    return typeof message === "string" && message !== "" ? message : null;
  }
  return null;
}

export function currentSession(ctx: FlowContext): FlowSession | null {
  const s = ctx.vars.currentSession as FlowSession | null;
  return s && typeof s.baseUrl === "string" && typeof s.token === "string" ? s : null;
}

export function claimOf(payload: DesktopBootstrapPayload | null | undefined): RegisterClaim | null {
  const claim = payload?.register_claim;
  return claim && typeof claim === "object" ? claim : null;
}

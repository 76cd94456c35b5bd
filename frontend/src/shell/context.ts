// The application shell as its parts see it: the root, the state, the
// registries of the feature subsystems and the shell routines.
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { FlowContext } from "../tenant/flows/types";
import type { Registries } from "./handlers";

export type ToastTone = "info" | "warning";

export interface Toast {
  text: string;
  tone: ToastTone;
}

export interface AlertEntry {
  id: string;
  text: string;
  tone: ToastTone;
  createdAt: string;
  unread: boolean;
}

/** A focus key, or a field of one payment row, cart line or product. */
export type FocusTarget =
  | string
  | { kind: "payment-entry-amount" | "payment-entry-mode" | "payment-entry-reference"; entryKey: string }
  | { kind: "quantity"; lineId: string; select: boolean }
  | { kind: "batch-search"; productId: number };

/** The parts of the framework's window the shell uses. */
export interface DesktopWindow {
  isMaximized(): Promise<boolean>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  onResized(handler: () => void): Promise<() => void>;
}

/** Session routines of start-up and heartbeat the shell's listeners call. */
export interface ShellSessionHooks {
  scheduleHeartbeat(delayMs?: number): void;
  rememberTenantSuspension(message: string): void;
}

export interface ShellContext {
  root: HTMLElement;
  doc: Document;
  win: Window;
  state: PosState;
  vars: AppVariables;
  registries: Registries;
  /** What the sign-in, approval, store and sign-out flows work on. */
  flows: FlowContext;
  session: ShellSessionHooks;
  appVersion: string;
  isDesktop(): boolean;
  /** The current window, loaded on first use; null outside the desktop program. */
  loadWindow(): Promise<DesktopWindow | null>;
  render(): void;
  scheduleRender(): void;
  showToast(text: string, tone?: ToastTone): void;
  setPendingFocus(target: FocusTarget | null): void;
  scheduleAutosave(): void;
  cancelAutosave(): void;
  /** Runs after each render of the point of sale (extra hooks of later subsystems). */
  afterRender: Array<() => void>;
  newId(): string;
  now(): Date;
}

export function pendingFocusOf(ctx: ShellContext): FocusTarget | null {
  return (ctx.vars.pendingFocus as FocusTarget | null) ?? null;
}

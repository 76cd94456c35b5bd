// What the printing flows read and call: a few fields of the POS state and the
// application variables, the session, the local queue and the shell's routines.
import { isDesktop } from "../platform/bridge";
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { InvoiceProfile } from "../state/types";
import type { PendingSaleRecord } from "../store/records";

export type PrintToastTone = "warning" | "info";

export interface PrintingContext {
  posState: Pick<PosState, "notice" | "connection">;
  vars: Pick<
    AppVariables,
    "printSettings" | "printSettingsOpen" | "previewDialog" | "pendingAutoPrint" | "lastAutoPrintKey" | "operationalScope"
  >;
  /** The signed-in tenant: base URL and bearer token; nothing when signed out. */
  session(): { baseUrl: string; token: string } | null;
  loadCompletedSales(scope: string | null): Promise<PendingSaleRecord[]>;
  buildInvoiceProfile?(): InvoiceProfile | null | undefined;
  adjustInvoiceProfileContent?(profile: InvoiceProfile): InvoiceProfile;
  showToast(text: string, tone: PrintToastTone): void;
  render(): void;
  /** Focus key for the next render ("print-settings-close", "print-settings-button"). */
  setPendingFocus(key: string): void;
  storage?: Pick<Storage, "setItem"> | null;
  fetch?: typeof fetch;
  isDesktop?(): boolean;
  pageUrl?(): string;
  now?(): number;
}

export function desktopApp(ctx: PrintingContext): boolean {
  return ctx.isDesktop ? ctx.isDesktop() : isDesktop();
}

export function pageUrl(ctx: PrintingContext): string {
  return ctx.pageUrl ? ctx.pageUrl() : window.location.href;
}

export function tenantBaseUrl(ctx: PrintingContext): string {
  return ctx.session()?.baseUrl ?? "";
}

export function fetchFn(ctx: PrintingContext): typeof fetch {
  return ctx.fetch ?? ((input, init) => fetch(input, init));
}

/** The notice line plus a toast; warning unless told otherwise. */
export function notify(ctx: PrintingContext, text: string, tone: PrintToastTone = "warning"): void {
  ctx.posState.notice = text;
  ctx.showToast(text, tone);
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

// Plugs printing (server documents, offline receipts, print settings, auto
// print) into the shell: its context, handlers, view and after-render hook.
import { adjustInvoiceProfileContent, buildInvoiceProfile } from "../../checkout";
import { printingHandlers, printingViews, runPendingAutoPrint, scheduleAutoPrint, type PrintingContext } from "../../printing";
import type { DesktopLocalStore } from "../../store";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";

function currentSession(shell: ShellContext): { baseUrl: string; token: string } | null {
  const session = shell.vars.currentSession as { baseUrl?: unknown; token?: unknown } | null;
  if (!session || typeof session.baseUrl !== "string" || typeof session.token !== "string") return null;
  return { baseUrl: session.baseUrl, token: session.token };
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function createPrintingContext(shell: ShellContext, store: Pick<DesktopLocalStore, "loadCompletedSales">): PrintingContext {
  return {
    posState: shell.state,
    vars: shell.vars,
    session: () => currentSession(shell),
    loadCompletedSales: (scope) => store.loadCompletedSales(scope),
    buildInvoiceProfile: () => buildInvoiceProfile(shell),
    adjustInvoiceProfileContent: (profile) => adjustInvoiceProfileContent(shell, profile),
    showToast: (text, tone) => shell.showToast(text, tone),
    render: () => shell.render(),
    setPendingFocus: (key) => shell.setPendingFocus(key),
    storage: storage(),
    isDesktop: () => shell.isDesktop(),
  };
}

export function registerPrinting(shell: ShellContext, ctx: PrintingContext): void {
  registerHandlers(shell.registries, printingHandlers(ctx));
  registerViews(shell.registries, printingViews(ctx));
  // The render has placed the new screen; a bill the server just accepted prints now.
  shell.afterRender.push(() => {
    void runPendingAutoPrint(ctx)?.catch((error: unknown) => console.error("Desktop auto print failed", error));
  });
}

/** The sync hook: the server has accepted a bill. */
export function autoPrintHook(ctx: PrintingContext): (invoiceRef: string, invoiceId: number | null) => void {
  return (invoiceRef, invoiceId) => scheduleAutoPrint(ctx, invoiceId, invoiceRef);
}

// Puts the billing screen in place of the placeholder: the sales view, the
// product picker and the payment entry, with the picker's handlers.
import type { BillingContext } from "../../billing";
import { billingScreenParts, type BillingScreenOptions } from "../../billing/views/wiring";
import type { ShellContext } from "../context";
import { registerHandlers, registerViews } from "../handlers";
import { isActiveBillComplete, isEditingPostedInvoice, isReviewingPostedInvoice } from "../workspace";

/** What other subsystems put on the billing screen. */
export type BillingScreenExtras = Pick<BillingScreenOptions, "selectedLocalReference"> &
  NonNullable<BillingScreenOptions["extend"]>;

export function registerBillingScreen(shell: ShellContext, billing: BillingContext, extras: BillingScreenExtras = {}): void {
  const { selectedLocalReference, ...extend } = extras;
  const parts = billingScreenParts(shell, billing, {
    selectedLocalReference,
    extend,
    isEditingPostedInvoice: () => isEditingPostedInvoice(shell),
    isReviewingPostedInvoice: () => isReviewingPostedInvoice(shell),
    isActiveBillComplete: () => isActiveBillComplete(shell),
    tenantBaseUrl: () => {
      const session = shell.vars.currentSession as { baseUrl?: unknown } | null;
      return typeof session?.baseUrl === "string" ? session.baseUrl : "";
    },
  });
  registerHandlers(shell.registries, parts.handlers);
  registerViews(shell.registries, parts.views);
}

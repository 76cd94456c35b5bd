// What the checkout views read: the state, the payment entry's variables, the
// tenant address for document links and the clock.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { CheckoutSummary } from "../../state/types";
import type { LinkContext } from "../../printing/links";

export interface CheckoutViewContext {
  state: PosState;
  vars: AppVariables;
  /** Desktop flag, tenant base URL and page address for print and download links. */
  links(): LinkContext;
  now(): Date;
  /** Summary of the open posted invoice; the views build one from the invoice when absent. */
  postedInvoiceSummary?(invoice: Record<string, unknown>): CheckoutSummary;
  /** The local reference when the invoice list's selected entry is a local sale, else null. */
  selectedLocalReference?(): string | null;
}

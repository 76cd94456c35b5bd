// What the billing screen's views read: the state, the application variables,
// the billing and payment contexts, the shell's predicates and the pieces that
// later subsystems add to the screen.
import type { AppVariables } from "../../state/appVariables";
import type { SafeHtml } from "../../state/html";
import type { PosState } from "../../state/posState";
import type { Customer, Doctor } from "../../state/types";
import type { PaymentContext } from "../../checkout/context";
import type { CheckoutViewContext } from "../../checkout/views/context";
import type { BillingContext } from "../context";

export interface SalesViewContext {
  state: PosState;
  vars: AppVariables;
  billing: BillingContext;
  payment: Pick<PaymentContext, "state" | "hooks">;
  checkout: CheckoutViewContext;
  isEditingPostedInvoice(): boolean;
  isReviewingPostedInvoice(): boolean;
  isActiveBillComplete(): boolean;
  /** Header invoice controls: search, number chip, edit, sales return, Previous, Next. */
  headerInvoiceControls?(): SafeHtml;
  /** Busy flag of "Update Invoice". */
  isUpdatingInvoice?(): boolean;
  customerSuggestions?(): Customer[];
  doctorSuggestions?(): Doctor[];
  canQuickCreateCustomer?(): boolean;
  canQuickCreateDoctor?(): boolean;
  /** A doctor is being created from the search: its button waits. */
  isCreatingDoctor?(): boolean;
}

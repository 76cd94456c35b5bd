// What the invoice views read.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { LinkContext } from "../../printing/links";

export interface InvoiceViewContext {
  state: PosState;
  vars: AppVariables;
  /** Desktop flag, tenant base URL and page address for print and download links. */
  links(): LinkContext;
  /** Whether the batch and expiry columns show (pharmacy tenant or batch-tracked catalog). */
  showsBatchColumns(): boolean;
  isConnected(): boolean;
  isEditingPostedInvoice(): boolean;
  isReviewingPostedInvoice(): boolean;
}

// What the returns views read: the state, the variables, the subsystem's own
// memory, the tenant address for document links and two facts of the screen.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { LinkContext } from "../../printing/links";
import type { ReturnsMemory } from "../context";
import type { PendingExchange } from "../exchange";
import type { ExchangeContext } from "../../state/types";

export interface ReturnsViewContext {
  state: PosState;
  vars: AppVariables;
  memory: ReturnsMemory;
  links(): LinkContext;
  /** Batch and expiry columns: a pharmacy, or a catalog tracked by batch. */
  showsBatchColumns(): boolean;
  offeredPendingExchanges(): PendingExchange[];
  carriedCredit(tabId: string): ExchangeContext | null;
}

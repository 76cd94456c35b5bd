// The pure rules of the state layer that billing uses, gathered in one place.
export { roundMoney } from "../state/money";
export { allowsItemDiscount } from "../state/totals";
export {
  collectReservedSerialUnitIds,
  hasMultiplePriceSets,
  isExpiredDate,
  sortBatchesFifo,
} from "../state/batches";
export { normalizeCartLines, cloneCheckoutSummary, cloneExchangeContext } from "../state/cartRepair";
export { normalizeSerialText } from "../state/search";
export { normalizeStateCode } from "../state/gstStates";
export { maxBillTabs } from "../state/constants";

import { isSerialTracked as tracked } from "../state/batches";
import type { CatalogProduct } from "../state/types";

/** Serial-tracked; a product that is not there is not. */
export function isSerialTracked(product: Pick<CatalogProduct, "stockTrackingMode"> | null | undefined): boolean {
  return product ? tracked(product) : false;
}

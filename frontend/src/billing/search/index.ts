// Product search and the product picker.
export type { PickerContext, PickerHooks, PickerTimers, PickerVars } from "./context";
export {
  backToProductSearch,
  closeProductPicker,
  editLineSerials,
  focusQuickProductSearch,
  openProductPicker,
  resetProductPicker,
  scheduleProductSearch,
  setBatchSearch,
  setPickerSearch,
  showAlternates,
  toggleBatchRows,
  togglePackSizes,
} from "./picker";
export { alternateMatchLabel, alternateProducts, pickerResults, pickerTargetLine, searchProducts } from "./results";
export { renderProductPicker } from "./pickerView";

import { matchSerialNumber } from "../serials";
import type { PickerContext } from "./context";
import * as picker from "./picker";

/** The picker's routines under the names of the shell's handler table. */
export function pickerHandlers(ctx: PickerContext) {
  return {
    openProductPicker: (term?: string) => picker.openProductPicker(ctx, term ?? ""),
    closeProductPicker: () => picker.closeProductPicker(ctx),
    backToProductSearch: () => picker.backToProductSearch(ctx),
    showAlternates: (productId: number) => picker.showAlternates(ctx, productId),
    toggleBatchRows: (productId: number) => picker.toggleBatchRows(ctx, productId),
    setBatchSearch: (productId: number, value: string) => picker.setBatchSearch(ctx, productId, value),
    scheduleProductSearch: (value: string) => picker.scheduleProductSearch(ctx, value),
    editLineSerials: (lineId: string) => picker.editLineSerials(ctx, lineId),
    focusQuickProductSearch: () => picker.focusQuickProductSearch(ctx),
    matchSerialNumber: (value: string) => {
      const match = matchSerialNumber(ctx.billing, value);
      return match ? { productId: match.product.id } : null;
    },
  };
}

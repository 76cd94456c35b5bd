// The billing screen's views, and the views the shell's registry takes from
// billing and checkout (sales workspace, product picker, payment entry).
import type { SafeHtml } from "../../state/html";
import { renderPaymentEntry } from "../../checkout/views";
import { renderProductPicker } from "../search/pickerView";
import type { SalesViewContext } from "./context";
import { renderSalesView } from "./salesView";

export type { SalesViewContext } from "./context";
export { renderSalesView } from "./salesView";
export { setPlaceOfSupplyFromCustomer } from "./placeOfSupply";
export { renderRowSearchRow } from "./cartRows";

/** Views under the names of the shell's view registry. */
export function billingViews(ctx: SalesViewContext): { sales(): SafeHtml; productPicker(): SafeHtml; paymentEntry(): SafeHtml } {
  return {
    sales: () => renderSalesView(ctx),
    productPicker: () => renderProductPicker(ctx),
    paymentEntry: () => renderPaymentEntry(ctx.checkout),
  };
}

// The bill's place of supply from its customer.
import type { AppVariables } from "../../state/appVariables";
import { normalizeStateCode, stateCodeFromGstin } from "../../state/gstStates";
import type { PosState } from "../../state/posState";
import type { Customer } from "../../state/types";

/** Place of supply from a chosen (or cleared) customer; the editor closes. */
export function setPlaceOfSupplyFromCustomer(
  state: Pick<PosState, "placeOfSupply" | "supplierStateCode">,
  vars: Pick<AppVariables, "placeOfSupplyEditing">,
  customer: Pick<Customer, "state" | "gstNo"> | null,
): void {
  state.placeOfSupply =
    normalizeStateCode(customer?.state) || stateCodeFromGstin(customer?.gstNo) || normalizeStateCode(state.supplierStateCode);
  vars.placeOfSupplyEditing = false;
}

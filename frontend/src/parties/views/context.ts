// What the customer form and the history panel read.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";

export interface PartiesViewContext {
  state: PosState;
  vars: AppVariables;
  busy: { customer: boolean; doctor: boolean };
  /** Pharmacy mode: patient, doctor, batch and expiry show. */
  isPharmacy(): boolean;
}

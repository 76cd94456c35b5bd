// Giving back a reserved bill number whose sale could not be stored.
import type { DesktopLocalStore } from "../store/localStore";

export interface ReservedNumber {
  scope: string;
  registerId: number | string;
  financialYear: string;
  billNo: string;
}

/** True when the number was given back; false when a later one was issued or it cannot be read. */
export function releaseInvoiceNumber(store: DesktopLocalStore, reserved: ReservedNumber): Promise<boolean> {
  return store.releaseInvoiceNumber(reserved.registerId, reserved.financialYear, reserved.billNo, reserved.scope);
}

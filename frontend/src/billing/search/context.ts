// What the product search and picker work on: the POS state, the billing
// context (catalog, reserved serials), a few application variables and the
// shell routines they call.
import type { AppVariables } from "../../state/appVariables";
import type { PosState } from "../../state/posState";
import type { BillingContext, FocusTarget, ToastTone } from "../context";

export type PickerVars = Pick<
  AppVariables,
  "pickerTargetLineId" | "pickerReturnFocus" | "productSearchDebounceTimer" | "expandedPackSizeProducts" | "pendingFocus"
>;

export interface PickerHooks {
  render(): void;
  setPendingFocus(target: FocusTarget): void;
  scheduleAutosave(): void;
  showToast(text: string, tone: ToastTone): void;
  /** The element that has the focus now, or null. */
  activeElement(): Element | null;
  /** Focuses the quick product search field and selects its text. */
  focusQuickProductSearch(): void;
}

export interface PickerTimers {
  setTimeout(fn: () => void, ms: number): ReturnType<typeof setTimeout>;
  clearTimeout(timer: ReturnType<typeof setTimeout>): void;
}

export interface PickerContext {
  state: PosState;
  vars: PickerVars;
  billing: BillingContext;
  hooks: PickerHooks;
  timers?: PickerTimers;
}

// Stock warnings shared by the cart operations: the notice line plus a warning toast.
import type { PosState } from "./posState";

export type WarningToast = (text: string, tone: "warning") => void;

export function partialFifoAllocationText(productName: string, allocated: number, requested: number): string {
  return `Only ${allocated} of ${requested} units could be allocated for ${productName}.`;
}

export function batchQuantityCappedText(batchNo: string, quantity: number): string {
  return `Only ${quantity} units are available in batch ${batchNo}.`;
}

export function warnPartialFifoAllocation(
  state: Pick<PosState, "notice">,
  showToast: WarningToast,
  productName: string,
  allocated: number,
  requested: number,
): void {
  state.notice = partialFifoAllocationText(productName, allocated, requested);
  showToast(state.notice, "warning");
}

export function warnBatchQuantityCapped(
  state: Pick<PosState, "notice">,
  showToast: WarningToast,
  batchNo: string,
  quantity: number,
): void {
  state.notice = batchQuantityCappedText(batchNo, quantity);
  showToast(state.notice, "warning");
}

// The billing workspace's logic: cart lines, FIFO, serial units, bill tabs and drafts.
export type {
  AutosaveControl,
  BillingContext,
  BillingHooks,
  BillingState,
  BillingVars,
  DraftStore,
  FocusTarget,
  QueuedSale,
  ToastTone,
} from "./context";
export { maxBillTabs } from "./context";
export { autosaveDelayMs, createAutosave, type Autosave, type AutosaveOptions } from "./autosave";
export {
  batchQuantityInCart,
  findCatalogProduct,
  isSerialLine,
  lineAmount,
  rowPackQty,
} from "./cartLines";
export {
  addBatchToBill,
  addProductWithFifo,
  manualLineCap,
  removeCartLine,
  setLineDiscountType,
  setLineDiscountValue,
  setLineQuantity,
  warnBatchQuantityCapped,
  warnPartialFifoAllocation,
} from "./cartActions";
export {
  allocateFifoGroup,
  fifoGroupIdForProduct,
  firstSellableBatch,
  groupDiscount,
  type FifoAllocation,
} from "./fifo";
export {
  addSerialUnitToBill,
  currentReservedSerialIds,
  matchSerialNumber,
  removeLineSerial,
  unreservedSerialCount,
  validateCartSerials,
} from "./serials";
export { rebindActiveCart, refreshCartLinesFromCatalog } from "./refresh";
export {
  applyBillSnapshot,
  billSnapshotHasWork,
  captureBillSnapshot,
  createEmptyBillSnapshot,
  isBillSnapshotEmpty,
  isFinishedSnapshot,
} from "./snapshots";
export {
  clearActiveDraft,
  closeBillTab,
  ensureIdleBillTab,
  flushPendingAutosave,
  isActiveBillComplete,
  loadBillTab,
  openEmptyBillTab,
  pruneIdleBillTabs,
  renumberBillTabs,
  saveActiveDraft,
  saveDraftNow,
  startNewBill,
  switchBillTab,
} from "./tabs";
export { restoreDraftTabs } from "./restore";
export { billTabsPort } from "./tabPort";

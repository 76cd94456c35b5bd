export { buildStoreScope } from "../state/storeScope";
export { describeStorageError } from "./storageError";
export { toCustomer, toDoctor, toCatalogProduct, mapMasterRecords, type MappedMasterRecords } from "./mappers";
export {
  applyMasterContext,
  applyMasterDataToState,
  deductSaleStock,
  dropMissingPartySelection,
  mergeMasterChanges,
  reloadCatalog,
  restoreSaleStock,
} from "./masterState";
export {
  isCurrentStoreScope,
  refreshMasterDataInBackground,
  syncMasterData,
  MSG_STORE_CHANGED,
  MSG_NO_PROGRESS,
} from "./masterSync";
export { matchCatalogProduct, toSyncSalePayload, type SyncSalePayload, type SyncSaleLine } from "./salePayload";
export {
  DesktopSalesSyncRunner,
  syncHealthCounts,
  withSyncOutcome,
  type SerialConflict,
  type SyncRunContext,
} from "./salesSyncRunner";
export { connectionAfterSyncError, syncItemLabel, type SyncRunResult } from "./syncResult";
export { AutoUploadPacer, uploadPendingSales } from "./autoUpload";
export { alertSyncProblems, markCheckoutPosted, refreshPendingSyncCounts, syncNow } from "./syncNow";
export type * from "./ports";
export type * from "./serverTypes";

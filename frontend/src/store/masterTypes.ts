// Requests and results of the host's master-data cache commands.
import type { CatalogProduct, Customer, Doctor } from "../state/types";

export interface MasterCheckpoint {
  globalCursor: number;
  storeCursor: number;
}

export interface MasterBootstrapAfter {
  customers: number;
  doctors: number;
  catalog: number;
}

export interface MasterBootstrapStage {
  bootstrapToken: string;
  nextAfter: MasterBootstrapAfter;
  checkpoint: MasterCheckpoint;
  complete: boolean;
  loadedAt: string;
  settings: unknown;
  permissions: unknown;
}

export interface MasterCacheSnapshot {
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
  checkpoint: MasterCheckpoint;
  loadedAt: string;
  settings: unknown;
  permissions: unknown;
}

/** A bootstrap page as the sync driver hands it in (the scope is added by the store). */
export interface MasterBootstrapPage {
  expectedToken: string | null;
  expectedAfter: MasterBootstrapAfter;
  bootstrapToken: string;
  nextAfter: MasterBootstrapAfter;
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
  checkpoint: MasterCheckpoint;
  complete: boolean;
  loadedAt: string;
  settings: unknown;
  permissions: unknown;
}

export interface SaveMasterBootstrapPageRequest extends MasterBootstrapPage {
  scope: string;
}

/** A change set as the sync driver hands it in (the scope is added by the store). */
export interface MasterDelta {
  expectedCheckpoint: MasterCheckpoint;
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
  deleteCustomers: number[];
  deleteDoctors: number[];
  deleteCatalog: number[];
  checkpoint: MasterCheckpoint;
  loadedAt: string;
  settings?: unknown;
  permissions?: unknown;
}

export interface ApplyMasterDeltaRequest extends MasterDelta {
  scope: string;
}

export interface UpsertMasterProfilesRequest {
  scope: string;
  customers: Customer[];
  doctors: Doctor[];
}

/** A stage as the browser emulation's earlier layout stored it: the stage fields plus every record gathered so far. */
export interface BrowserBootstrapStage extends MasterBootstrapStage {
  customers: Customer[];
  doctors: Doctor[];
  catalog: CatalogProduct[];
}

/** Ids from this value up are profiles made on this register. */
export const LOCAL_PROFILE_MIN_ID = 1_000_000_000_000;

// What mountPosApp builds, in its fixed order: the three services, posState,
// the bill drafts and the other application variables.
import { createAppVariables, parsePrintSettings, type AppVariables, type LoginForm } from "./appVariables";
import { createInitialPosState, type PosState } from "./posState";
import { systemTimeZone } from "./settings";

export interface PosApp<L, S, T> {
  localStore: L;
  salesSyncRunner: S;
  tenantClient: T;
  posState: PosState;
  vars: AppVariables;
}

export interface PosAppFactories<L, S, T> {
  createLocalStore(): L;
  createSalesSyncRunner(localStore: L): S;
  createTenantClient(): T;
  /** Stored print-settings text, read once at start. */
  readPrintSettingsText?(): string | null;
  /** The last sign-in, read through the tenant client after the variables exist. */
  readLoginForm?(tenantClient: T): LoginForm | null;
  timeZone?: string;
  now?: Date;
}

export function createPosApp<L, S, T>(f: PosAppFactories<L, S, T>): PosApp<L, S, T> {
  const localStore = f.createLocalStore();
  const salesSyncRunner = f.createSalesSyncRunner(localStore);
  const tenantClient = f.createTenantClient();
  const posState = createInitialPosState();
  const vars = createAppVariables({
    tenantTimeZone: f.timeZone ?? systemTimeZone(),
    printSettings: parsePrintSettings(f.readPrintSettingsText?.() ?? null),
    now: f.now,
  });
  const login = f.readLoginForm?.(tenantClient);
  if (login) vars.loginForm = { ...login, password: "" };
  return { localStore, salesSyncRunner, tenantClient, posState, vars };
}

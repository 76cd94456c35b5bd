// @vitest-environment happy-dom
// Removing replaced local profiles from the master cache, in the browser's
// IndexedDB and through the real host's commands when it is built.
import { afterEach, describe, expect, it } from "vitest";
import type { Customer, Doctor } from "../state/types";
import { DesktopLocalStore } from "./localStore";
import { LOCAL_PROFILE_MIN_ID } from "./masterTypes";
import { installStoragePath, STORAGE_PATHS } from "./testing/cliHost";

import { SCOPE, seedMasterCache } from "./testing/fixtures";

const customer = (id: number): Customer => ({ id, name: `C${id}`, phone: "", state: "", loyaltyPointsBalance: 0, address: "", isDefault: false });
const doctor = (id: number): Doctor => ({ id, name: `D${id}`, phone: "", address: "", specialty: "", isDefault: false });
const LOCAL = LOCAL_PROFILE_MIN_ID + 7;

describe.each(STORAGE_PATHS)("local profiles removed on the %s path", (path, available) => {
  let uninstall: (() => Promise<void>) | null = null;
  afterEach(async () => {
    await uninstall?.();
    uninstall = null;
  });

  it.skipIf(!available)("only the named local profiles go; server records, the checkpoint and the rest stay", async () => {
    uninstall = installStoragePath(path);
    const store = new DesktopLocalStore();
    await store.initialize();
    store.setOperationalScope(SCOPE);
    await seedMasterCache(store, SCOPE, [customer(3), customer(LOCAL), customer(LOCAL + 1)], [doctor(4), doctor(LOCAL)]);
    await store.removeLocalProfiles([LOCAL, 3], [LOCAL]);
    const cache = (await store.loadMasterCache(SCOPE))!;
    expect(cache.customers.map((c) => c.id).sort((a, b) => a - b)).toEqual([3, LOCAL + 1]);
    expect(cache.doctors.map((d) => d.id)).toEqual([4]);
    expect([cache.checkpoint, cache.loadedAt]).toEqual([{ globalCursor: 5, storeCursor: 7 }, "2025-06-15T09:00:00.000Z"]);
    // A scope without a checkpoint (here: the same text in capitals) has no cache to delete from.
    store.setMasterScope(SCOPE.toUpperCase());
    await store.removeLocalProfiles([LOCAL + 1], []);
    expect((await store.loadMasterCache(SCOPE))!.customers).toHaveLength(2);
    // Without a master scope nothing is asked of the cache.
    store.setMasterScope(null);
    await store.removeLocalProfiles([LOCAL + 1], []);
    expect((await store.loadMasterCache(SCOPE))!.customers).toHaveLength(2);
  });
});

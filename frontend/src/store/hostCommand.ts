// The host's cache commands as the local store calls them. Kept apart from the
// store's other wrappers so that the page's first script can read the cache
// without loading them.
import { invoke } from "../platform/bridge";
import { asError } from "./errors";
import type { MasterCacheSnapshot } from "./masterTypes";

// Host errors arrive as their text; callers get an Error carrying it unchanged.
export async function command<T>(name: string, args: Record<string, unknown>): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (error) {
    throw asError(error);
  }
}

export async function loadMasterCacheFromHost(scope: string): Promise<MasterCacheSnapshot | null> {
  return (await command<MasterCacheSnapshot | null>("load_master_cache", { scope })) ?? null;
}

// The text that keys everything cached or queued for one store of one tenant.
export function buildStoreScope(baseUrl: string, storeId: number | string): string {
  return `${String(baseUrl ?? "").trim().replace(/\/+$/, "").toLowerCase()}|store:${String(storeId)}`;
}

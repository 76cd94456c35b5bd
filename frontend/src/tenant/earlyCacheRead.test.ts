import { afterEach, describe, expect, it } from "vitest";
import { APPROVED_BOOTSTRAP_KEY } from "./records";
import { dropEarlyCacheRead, lastApprovedScope, startEarlyCacheRead, takeEarlyCacheRead } from "./earlyCacheRead";

function storageWith(text: string | null) {
  const items = new Map<string, string>();
  if (text !== null) items.set(APPROVED_BOOTSTRAP_KEY, text);
  return { getItem: (k: string) => items.get(k) ?? null, setItem: () => undefined, removeItem: () => undefined };
}
const snapshot = (baseUrl: unknown, id: unknown) => JSON.stringify({ baseUrl, deviceId: "d", verifiedAt: "x", payload: { selected_store: { id } } });

afterEach(() => dropEarlyCacheRead());

describe("the early cache read", () => {
  it.each([
    ["a stored snapshot", snapshot("https://Shop.example.com/", 7), "https://shop.example.com|store:7"],
    ["no snapshot", null, null],
    ["text that is not JSON", "{not json", null],
    ["no selected store", JSON.stringify({ baseUrl: "https://shop.example.com", payload: { selected_store: null } }), null],
    ["store id 0", snapshot("https://shop.example.com", 0), null],
    ["store id -3", snapshot("https://shop.example.com", -3), null],
    ["store id 1.5", snapshot("https://shop.example.com", 1.5), null],
    ["no base URL", snapshot("  ", 7), null],
  ])("scope from %s", (_name, text, scope) => {
    expect(lastApprovedScope(storageWith(text))).toBe(scope);
  });

  it("reads once for the snapshot's scope, is taken once, and only for that scope", async () => {
    const reads: string[] = [];
    const cache = { customers: [], doctors: [], catalog: [], checkpoint: { globalCursor: 1, storeCursor: 1 }, loadedAt: "x", settings: null, permissions: null };
    const load = (scope: string) => (reads.push(scope), Promise.resolve(cache));
    const storage = storageWith(snapshot("https://shop.example.com", 7));

    startEarlyCacheRead(storage, load, () => false);
    expect(reads).toEqual([]);

    startEarlyCacheRead(storage, load, () => true);
    expect(reads).toEqual(["https://shop.example.com|store:7"]);
    expect(await takeEarlyCacheRead("https://shop.example.com|store:7")).toBe(cache);
    expect(takeEarlyCacheRead("https://shop.example.com|store:7")).toBeNull();

    // Asked for another store: dropped, so a later ask for its own store gets nothing either.
    startEarlyCacheRead(storage, load, () => true);
    expect(takeEarlyCacheRead("https://shop.example.com|store:8")).toBeNull();
    expect(takeEarlyCacheRead("https://shop.example.com|store:7")).toBeNull();
  });

  it("a failed read fails only where it is taken", async () => {
    startEarlyCacheRead(storageWith(snapshot("https://shop.example.com", 7)), () => Promise.reject(new Error("disk gone")), () => true);
    await new Promise((r) => setTimeout(r, 0));
    await expect(takeEarlyCacheRead("https://shop.example.com|store:7")).rejects.toThrow("disk gone");
  });
});

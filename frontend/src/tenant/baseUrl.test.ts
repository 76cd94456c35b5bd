import { describe, expect, it } from "vitest";
import { buildTenantUrl, normalizeTenantBaseUrl } from "./baseUrl";
import { buildStoreScope } from "../state/storeScope";

describe("normalizeTenantBaseUrl", () => {
  it.each([
    ["shop.example.com//", "https://shop.example.com"],
    ["  shop.example.com/pos/ ", "https://shop.example.com/pos"],
    ["localhost:8000", "http://localhost:8000"],
    ["LOCALHOST", "http://LOCALHOST"],
    ["app.localhost:5173/", "http://app.localhost:5173"],
    ["127.0.0.1/api", "http://127.0.0.1/api"],
    ["127.8.9.10:9000", "http://127.8.9.10:9000"],
    ["[::1]:8080", "http://[::1]:8080"],
    ["tenant1.lvh.me:8000", "http://tenant1.lvh.me:8000"],
    ["lvh.me", "http://lvh.me"],
    // Only a host that really is local gets plain HTTP.
    ["shop.example.com/localhost", "https://shop.example.com/localhost"],
    ["mylocalhost.example", "https://mylocalhost.example"],
    ["localhost.example.com", "https://localhost.example.com"],
    ["127.0.0.1.example.com", "https://127.0.0.1.example.com"],
    ["localhost@evil.example", "https://localhost@evil.example"],
    ["notlvh.me", "https://notlvh.me"],
    ["lvh.me.example.com", "https://lvh.me.example.com"],
    ["128.0.0.1", "https://128.0.0.1"],
    // A typed scheme is used as typed.
    ["HTTP://Shop.Example.com/", "HTTP://Shop.Example.com"],
    ["HTTPS://localhost:8000", "HTTPS://localhost:8000"],
    ["http://shop.example.com", "http://shop.example.com"],
    ["   ", ""],
    ["", ""],
    ["///", ""],
  ])("%j -> %j", (input, expected) => {
    expect(normalizeTenantBaseUrl(input)).toBe(expected);
  });

  it("builds URLs with the query in the given order, leaving unknown values out", () => {
    expect(
      buildTenantUrl("shop.example.com/", "/desktop/x", [
        ["b", 2],
        ["a", "x y&z"],
        ["c", undefined],
      ]),
    ).toBe("https://shop.example.com/desktop/x?b=2&a=x+y%26z");
  });

  it("keys a store scope from the trimmed, lower-case base URL and the store id", () => {
    expect(buildStoreScope("HTTPS://Shop.Example.com//", 7)).toBe("https://shop.example.com|store:7");
    expect(buildStoreScope(" http://localhost:8000 ", "3")).toBe("http://localhost:8000|store:3");
  });
});

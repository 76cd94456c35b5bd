import { describe, expect, it, vi } from "vitest";
import { cloneCheckoutSummary, cloneExchangeContext, normalizeCartLines } from "./cartRepair";
import { formatDateTime, formatDisplayDate, formatExpiry, formatMonthYear, isoDateOrNull, toIsoDate } from "./dates";
import { connectionBadge, customerCodeLabel, escapeHtml, isOfflineConnection, paymentModeTone } from "./display";
import { html, joinHtml, laterHtml, raw, SafeHtml } from "./html";
import { iconNames, iconSvg, logoMarkup } from "./icons";
import { makeOfflineReference } from "./references";
import { batchMatchesSearch, digitsOnly, normalizeSearchText, normalizeSerialText, productMatchesSearch } from "./search";
import type { CatalogProduct, CheckoutSummary } from "./types";

describe("dates", () => {
  it.each([
    ["2027-03-01", "03/27", "03/2027", "2027-03-01"],
    ["2027-12-31", "12/27", "12/2027", "2027-12-31"],
  ])("a calendar day %s is shown as written in every zone", (day, expiry, monthYear, iso) => {
    expect(formatExpiry(day)).toBe(expiry);
    expect(formatMonthYear(day)).toBe(monthYear);
    expect(toIsoDate(day)).toBe(iso);
    expect(isoDateOrNull(day)).toBe(iso);
  });

  it("uses the local day of a timestamp", () => {
    const ts = "2024-07-22T20:00:00.000Z";
    const local = new Date(ts);
    const expected = `${local.getFullYear()}-${String(local.getMonth() + 1).padStart(2, "0")}-${String(local.getDate()).padStart(2, "0")}`;
    expect(toIsoDate(ts)).toBe(expected);
    expect(process.env.TZ === "Asia/Kolkata" ? expected === "2024-07-23" : true).toBe(true);
  });

  it.each([[""], [null], ["not a date"]])("unreadable %j", (v) => {
    expect(formatDateTime(v)).toBe("-");
    expect(formatMonthYear(v)).toBe("-");
    expect(formatExpiry(v)).toBe("-");
    expect(isoDateOrNull(v)).toBeNull();
  });

  it("returns unreadable display dates unchanged", () => {
    expect(formatDisplayDate("someday")).toBe("someday");
    expect(formatDisplayDate("2024-07-05")).toMatch(/05/);
    expect(formatDateTime("2024-07-05T10:11:12Z")).toMatch(/2024/);
  });
});

describe("search", () => {
  it("normalises texts", () => {
    expect(normalizeSearchText("  Para   CETAMOL\t500 ")).toBe("para cetamol 500");
    expect(normalizeSerialText(" sn 12 ab ")).toBe("SN12AB");
    expect(digitsOnly("+91 98470-00001")).toBe("919847000001");
  });

  const guitar: CatalogProduct = {
    id: 1, sku: "GTR-1", name: "Acoustic Guitar", genericName: "", composition: "", rxRequired: false, gstRate: 18,
    rackNo: "", packQty: 1, isLoose: false, unitLabel: "Piece", stockTrackingMode: "serial",
    musical: {
      barcode: "8901", hsn: "9202", warrantyMonths: 12,
      model: { id: 1, name: "Dreadnought", modelCode: "D-28", category: { id: 1, parentId: null, name: "Strings", slug: "s" }, brand: { id: 1, name: "Maple Co", slug: "m" } },
      attributes: [], specifications: [{ definitionId: 1, name: "Top", slug: "top", unit: "", value: "Spruce" }],
      variants: [{ definitionId: 2, name: "Colour", slug: "c", value: "Sunburst" }],
      availableSerialUnits: [{ id: 1, inventoryId: 3, serialNumber: "SN 778", normalizedSerial: "SN778", status: "available", acquiredAt: null, warrantyStartsAt: null, warrantyExpiresAt: null }],
    },
    batches: [{ id: 3, batchNo: "LOT-9", expiryDate: "", availableQty: 1, sellingPrice: 9000 }],
  };
  it.each([["acoustic"], ["gtr-1"], ["d-28"], ["maple"], ["strings"], ["spruce"], ["sunburst"], ["sn778"], ["sn 778"], ["lot-9"], ["8901"]])(
    "finds the product by %s",
    (term) => expect(productMatchesSearch(guitar, term)).toBe(true),
  );
  it("misses unrelated terms and matches batches by their joined text", () => {
    expect(productMatchesSearch(guitar, "violin")).toBe(false);
    expect(batchMatchesSearch(guitar.batches[0], "lot-9 2")).toBe(false);
    expect(batchMatchesSearch(guitar.batches[0], "3 lot-9")).toBe(true);
    expect(batchMatchesSearch(guitar.batches[0], "")).toBe(true);
  });
});

describe("normalizeCartLines", () => {
  it("folds single serial fields into the lists and repairs defaults", () => {
    const [line] = normalizeCartLines([{ lineId: "x", serialUnitId: 7, serialNumber: "SN1", packQty: 0, unitLabel: "  ", itemDiscountType: "weird", itemDiscountValue: "abc", extra: 1 }]);
    expect(line).toMatchObject({
      lineId: "x", serialUnitIds: [7], serialNumbers: ["SN1"], packQty: 1, unitLabel: "Unit", rackNo: "",
      itemDiscountType: "percent", itemDiscountValue: 0, allocationMode: "manual", fifoGroupId: null,
      isFifoSplit: false, isLoose: false, rxRequired: false, serialUnitId: 7, serialNumber: "SN1",
    });
    expect((line as unknown as { extra: number }).extra).toBe(1);
  });

  it("keeps the first of duplicate serials and drops invalid ids", () => {
    const [line] = normalizeCartLines([{ serialUnitIds: [3, "3", 4, 0, -1, 2.5], serialNumbers: ["A", "A", "", "B"], serialUnitId: -2 }]);
    expect(line.serialUnitIds).toEqual([3, 4]);
    expect(line.serialNumbers).toEqual(["A", "B"]);
    expect(line.serialUnitId).toBeNull();
    expect(normalizeCartLines("junk")).toEqual([]);
  });

  it("copies summaries and contexts without sharing rows", () => {
    const summary = { reference: "r", paymentBreakdown: [{ paymentMode: "Cash", amount: 5, referenceNo: null }] } as unknown as CheckoutSummary;
    const copy = cloneCheckoutSummary(summary)!;
    copy.paymentBreakdown[0].amount = 9;
    expect(summary.paymentBreakdown[0].amount).toBe(5);
    expect(cloneCheckoutSummary({ reference: "r" } as CheckoutSummary)!.paymentBreakdown).toEqual([]);
    expect(cloneCheckoutSummary(null)).toBeNull();
    expect(cloneExchangeContext(null)).toBeNull();
  });
});

describe("display helpers", () => {
  it("escapes the five characters, ampersand first", () => {
    expect(escapeHtml(`<a href="x">Tom & 'Jerry'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;");
    expect(escapeHtml("&lt;")).toBe("&amp;lt;");
    expect(escapeHtml(null)).toBe("");
  });

  it.each([
    [null, "-"], [{ id: 5, customerCode: " C-9 " }, "C-9"], [{ id: 5 }, "0005"], [{ id: 0 }, "-"],
  ])("customerCodeLabel(%j) = %s", (c, label) => expect(customerCodeLabel(c)).toBe(label));

  it.each([["Credit Card", "credit"], [" upi ", "upi"], ["Card", "card"], ["cash", "cash"], ["Cheque", "default"]])(
    "paymentModeTone(%s) = %s", (label, tone) => expect(paymentModeTone(label)).toBe(tone),
  );

  it("labels connection states", () => {
    expect(connectionBadge("online")).toEqual({ label: "Online", className: "desktop-status desktop-status--online" });
    expect(connectionBadge("weird").label).toBe("Conflict");
    expect(["offline", "suspended", "online", "syncing", "conflict"].map(isOfflineConnection)).toEqual([true, true, false, false, false]);
  });

  it("draws the known icons hidden from assistive technology", () => {
    expect(iconNames).toHaveLength(17);
    for (const name of iconNames) expect(String(iconSvg(name))).toMatch(/^<svg[^>]*viewBox="0 0 20 20"[^>]*aria-hidden="true"/);
    expect(String(iconSvg("nope"))).toBe("");
    expect(String(logoMarkup())).toContain('viewBox="65 75 555 555"');
    expect(String(logoMarkup())).toContain('width="2172" height="724"');
  });
});

describe("html", () => {
  it("escapes every value, attributes included", () => {
    const name = `<img src=x onerror="alert(1)">`;
    const out = html`<p title="${name}">${name}</p>`;
    expect(String(out)).toBe(`<p title="&lt;img src=x onerror=&quot;alert(1)&quot;&gt;">&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</p>`);
  });

  it("keeps nested fragments, joins arrays and drops empty values", () => {
    const rows = ["a&b", "<c>"].map((v) => html`<li>${v}</li>`);
    expect(String(html`<ul>${rows}</ul>${null}${undefined}${false}${0}`)).toBe("<ul><li>a&amp;b</li><li>&lt;c&gt;</li></ul>0");
    expect(String(html`${[["x", html`<b>y</b>`]]}`)).toBe("x<b>y</b>");
    expect(String(joinHtml([html`<i>1</i>`, "2<"], ", "))).toBe("<i>1</i>, 2&lt;");
  });

  it("trusts only its own fragments", () => {
    const frag = html`<b>ok</b>`;
    expect(raw(frag)).toBe(frag);
    expect(() => raw("<script>" as unknown as SafeHtml)).toThrow(TypeError);
    expect(() => new SafeHtml(Symbol("trusted-html"), { kind: "join", parts: ["<script>"], separator: "" } as never)).toThrow(TypeError);
    expect(String(html`${{ toString: () => "<x>" } as unknown as string}`)).toBe("&lt;x&gt;");
  });

  it("writes a part left for later as the fragment it builds, built once and only from html", () => {
    const build = vi.fn(() => html`<b>${"<later>"}</b>`);
    const later = laterHtml(build);
    expect(build).not.toHaveBeenCalled();
    expect(String(html`<div>${later}</div>`)).toBe("<div><b>&lt;later&gt;</b></div>");
    expect(String(later)).toBe("<b>&lt;later&gt;</b>");
    expect(build).toHaveBeenCalledTimes(1);
    expect(() => String(laterHtml(() => "<script>" as unknown as SafeHtml))).toThrow(TypeError);
  });
});

describe("offline reference randomness", () => {
  it("comes from crypto.getRandomValues, never Math.random", () => {
    const crypto = vi.spyOn(globalThis.crypto, "getRandomValues");
    const random = vi.spyOn(Math, "random");
    makeOfflineReference();
    expect(crypto).toHaveBeenCalled();
    expect(random).not.toHaveBeenCalled();
    crypto.mockRestore();
    random.mockRestore();
  });
});

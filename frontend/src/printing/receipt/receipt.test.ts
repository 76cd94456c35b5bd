// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { InvoiceProfile } from "../../state/types";
import { buildOfflineReceiptHtml, receiptMargins } from "./document";
import { receiptProfileOf, receiptSale, saleLine } from "./fixtures";
import { receiptPdfFileName, receiptPdfPageSize } from "./pdf";
import { defaultInvoiceProfile, receiptProfile } from "./profile";
import { appearanceNumber, receiptDate, receiptExpiry, receiptQuantity, receiptTaxRows, receiptTime } from "./values";

function parse(text: string): Document {
  return new DOMParser().parseFromString(text, "text/html");
}

function summary(doc: Document, selector: string): Record<string, string> {
  const rows: Record<string, string> = {};
  doc.querySelectorAll(`${selector} .receipt-summary__row`).forEach((row) => {
    const [label, value] = Array.from(row.querySelectorAll("span")).map((s) => s.textContent ?? "");
    rows[label] = value;
  });
  return rows;
}

const headings = (doc: Document, table: string) =>
  Array.from(doc.querySelectorAll(`${table} thead th`)).map((th) => th.textContent?.trim());

describe("receiptTaxRows", () => {
  const withStore = (stateCode: string, gstNo: string): InvoiceProfile =>
    receiptProfileOf("thermal3", { store: { ...receiptProfileOf("thermal3").store, stateCode, gstNo } });
  it.each([
    { gst: 0.05, supply: "29", store: ["29", ""], rows: [["CGST", 0.02], ["SGST", 0.03]] },
    { gst: 0.01, supply: "29", store: ["29", ""], rows: [["CGST", 0], ["SGST", 0.01]] },
    { gst: 6.43, supply: "", store: ["29", ""], rows: [["CGST", 3.21], ["SGST", 3.22]] },
    { gst: 0, supply: "27", store: ["29", ""], rows: [] },
    { gst: -3, supply: "27", store: ["29", ""], rows: [] },
    { gst: 5, supply: "29", store: ["", "32ABCDE1234F1Z5"], rows: [["IGST", 5]] },
    { gst: 5, supply: "Karnataka", store: ["", ""], rows: [["CGST", 2.5], ["SGST", 2.5]] },
    { gst: "abc", supply: "29", store: ["29", ""], rows: [] },
  ])("gst $gst, supply '$supply', store $store", ({ gst, supply, store, rows }) => {
    const sale = receiptSale({ placeOfSupply: supply, totals: { ...receiptSale().totals, gstAmount: gst as number } });
    expect(receiptTaxRows(sale, withStore(store[0], store[1])).map((r) => [r.label, r.amount])).toEqual(rows);
  });
});

describe("value rules", () => {
  it.each([
    [2, "2"], [1.5, "1.5"], [0.25, "0.25"], [1.333, "1.33"], [2.1, "2.1"], ["x", "0"],
  ])("quantity %s shows %s", (q, text) => expect(receiptQuantity(q)).toBe(text));

  it.each([
    [{}, 4], [{ margin_top_mm: 0 }, 0], [{ margin_top_mm: "0" }, 0], [{ margin_top_mm: "6" }, 6],
    [{ margin_top_mm: "" }, 4], [{ margin_top_mm: "wide" }, 4], [{ margin_top_mm: null }, 4],
  ])("appearance %j gives %d", (appearance, value) =>
    expect(appearanceNumber(appearance as Record<string, unknown>, "margin_top_mm", 4)).toBe(value));

  it("writes date and time with plain spaces, as newer locale data puts narrow ones before PM", () => {
    vi.spyOn(Date.prototype, "toLocaleTimeString").mockReturnValue("11:06\u202fPM");
    vi.spyOn(Date.prototype, "toLocaleDateString").mockReturnValue("26\u00a0Dec 2026");
    expect([receiptDate("2025-04-01T10:15:00.000Z"), receiptTime("2025-04-01T10:15:00.000Z")]).toEqual(["26 Dec 2026", "11:06 PM"]);
    vi.restoreAllMocks();
  });

  it("reads an expiry day as local time and keeps unreadable text", () => {
    expect(receiptExpiry("2026-03-31")).toMatch(/03.*2026|2026.*03/);
    expect(receiptExpiry("  soon ")).toBe("soon");
    expect(receiptExpiry("")).toBe("-");
  });

  it.each([
    [{ mm: {} , kind: "thermal3" }, [4, 4, 4, 4]],
    [{ mm: {}, kind: "a4" }, [8, 8, 8, 8]],
    [{ mm: { margin_top_mm: 0, margin_right_mm: 0, margin_bottom_mm: 0, margin_left_mm: 0 }, kind: "a4" }, [0, 0, 0, 0]],
    [{ mm: { margin_top_mm: "x", margin_left_mm: "12" }, kind: "thermal3" }, [4, 4, 4, 12]],
  ] as const)("margins %j", ({ mm, kind }, expected) => {
    const m = receiptMargins(receiptProfileOf(kind, { appearance: mm }));
    expect([m.top, m.right, m.bottom, m.left]).toEqual(expected);
  });
});

describe("buildOfflineReceiptHtml", () => {
  it("prints a sale without a profile on the 3-inch default with the Talvex name only", () => {
    const text = buildOfflineReceiptHtml(receiptSale({ invoiceProfile: undefined }));
    const doc = parse(text);
    expect(text).toContain("size:76.2mm auto");
    expect(text).toContain("margin:4mm 4mm 4mm 4mm");
    expect(text).toMatch(/<\/style><\/head>/);
    expect(doc.querySelector(".thermal h1")?.textContent).toBe("Talvex");
    expect(doc.querySelector(".thermal__header")?.children.length).toBe(1);
    expect(headings(doc, ".thermal__items")).toEqual(["#", "Item", "Qty", "Rate", "Tax %", "Amount"]);
    expect(doc.title).toBe("OFF-20250401-AB12C");
  });

  it.each([["classic"], [{}], [null], [undefined], [{ key: "a4", width_mm: 0 }], [{ key: "a4", width_mm: "wide" }], [["a4"]]])(
    "lays a sale whose template is %j out on the 3-inch default roll, keeping its store",
    (template) => {
      const profile = { ...receiptProfileOf("a4"), template } as unknown as InvoiceProfile;
      const text = buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile }));
      expect(text).toContain("size:76.2mm auto");
      expect(text).toContain(".sheet{width:76.2mm}");
      expect(parse(text).querySelector(".thermal h1")?.textContent).toBe("Sunrise Pharmacy");
      expect(receiptPdfPageSize(receiptProfile(profile), 400).widthMm).toBe(76.2);
    },
  );

  it("keeps a usable template, its width given as text too", () => {
    const profile = receiptProfileOf("a5", { template: { ...receiptProfileOf("a5").template, width_mm: "148" as unknown as number, height_mm: 0 } });
    expect(receiptProfile(profile).template).toBe(profile.template);
    expect(receiptPdfPageSize(receiptProfile(profile), 10)).toEqual({ widthMm: 148, heightMm: 297, orientation: "portrait" });
  });

  it("gives the 2-inch variant four columns with rate and tax in the detail line", () => {
    const profile = receiptProfileOf("thermal2", { appearance: { show_rate_without_tax: true } });
    const doc = parse(buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile })));
    expect(headings(doc, ".thermal__items")).toEqual(["#", "Item", "Qty", "Amount"]);
    const detail = doc.querySelector(".thermal__items tbody .small")?.textContent;
    expect(detail).toMatch(/^Batch: PCM2402 \| Exp: .+ \| Rate: Rs\. 30\.00 \| Ex GST: Rs\. 26\.79 \| Tax: 12\.00%$/);
    const style = doc.querySelector("style")?.textContent ?? "";
    expect(style).toContain(".thermal{padding:2mm;font-size:9px}");
    expect(style).toContain("size:50.8mm auto");
  });

  it("shows the tax split with (Included) and the classic tax type", () => {
    const profile = receiptProfileOf("a4", { store: { ...receiptProfileOf("a4").store, stateCode: "" , gstNo: "32ABCDE1234F1Z5" } });
    const doc = parse(buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile })));
    expect(summary(doc, ".classic__amounts")).toEqual({
      "Sub Total": "Rs. 60.00", Discount: "Rs. 0.00", "IGST (Included)": "Rs. 6.43",
      "Bill Amt": "Rs. 60.00", Paid: "Rs. 60.00", Balance: "Rs. 0.00",
    });
    const meta = Array.from(doc.querySelectorAll(".classic__meta td")).map((td) => td.textContent);
    expect(meta).toContain("Inter-state (IGST)");
    expect(meta[0]).toBe("0007");
  });

  it("reads the tax type as intra-state when there is no tax", () => {
    const sale = receiptSale({ invoiceProfile: receiptProfileOf("a4", { pricesIncludeGst: false }), totals: { ...receiptSale().totals, gstAmount: 0 } });
    const doc = parse(buildOfflineReceiptHtml(sale));
    expect(Array.from(doc.querySelectorAll(".classic__meta td")).map((td) => td.textContent)).toContain("Intra-state (CGST + SGST)");
    expect(Object.keys(summary(doc, ".classic__amounts"))).toEqual(["Sub Total", "Discount", "Bill Amt", "Paid", "Balance"]);
  });

  it.each([
    { kind: "a4", note: true, noteText: "", wish: true, wishText: "", expect: ["Goods once sold will not be taken back", "*** Get Well Soon ***"] },
    { kind: "a4", note: true, noteText: " No returns ", wish: false, wishText: "x", expect: ["No returns", null] },
    { kind: "a4", note: false, noteText: "n", wish: true, wishText: "Be well", expect: [null, "Be well"] },
  ] as const)("classic footer rules %#", (c) => {
    const profile = receiptProfileOf(c.kind, {
      appearance: { footer_note_enabled: c.note, footer_note_text: c.noteText, footer_wish_enabled: c.wish, footer_wish_text: c.wishText },
    });
    const doc = parse(buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile })));
    expect(doc.querySelector(".classic__note")?.textContent ?? null).toBe(c.expect[0]);
    expect(doc.querySelector(".classic__footer")?.textContent ?? null).toBe(c.expect[1]);
  });

  it("prints only the thanks line on thermal, whatever the footer settings", () => {
    const profile = receiptProfileOf("thermal3", { appearance: { footer_note_enabled: true, footer_note_text: "Note", footer_wish_enabled: true, footer_wish_text: "Wish" } });
    const text = buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile }));
    expect(parse(text).querySelector(".thermal__footer")?.textContent).toBe("Thanks for shopping with us.");
    expect(text).not.toContain("Wish");
    expect(text).not.toContain(">Note<");
  });

  it("keeps a script in a product name, customer and store name inert", () => {
    const evil = `<script>window.pwned=1</script><img src=x onerror="alert(1)">'&`;
    const profile = receiptProfileOf("a4", { store: { ...receiptProfileOf("a4").store, name: evil }, branding: { left_logo_url: `x" onerror="alert(1)` } });
    for (const invoiceProfile of [profile, receiptProfileOf("thermal3")]) {
      const sale = receiptSale({ invoiceProfile, customerName: evil, lines: [saleLine({ productName: evil, batchNo: evil })] });
      const text = buildOfflineReceiptHtml(sale);
      const doc = parse(text);
      expect(doc.querySelectorAll("script")).toHaveLength(0);
      expect(doc.querySelectorAll("[onerror]")).toHaveLength(0);
      expect(text).toContain("&lt;script&gt;window.pwned=1&lt;/script&gt;");
      expect(doc.querySelector("tbody strong")?.textContent).toBe(evil);
    }
  });

  it("keeps CSS values from the profile to plain tokens", () => {
    const profile = receiptProfileOf("a4", { template: { ...receiptProfileOf("a4").template, page_size: "A4}</style><script>x()</script>", sheet_width: "1px;background:url(x)" } });
    const text = buildOfflineReceiptHtml(receiptSale({ invoiceProfile: profile }));
    expect(text).toContain("size:A4;");
    expect(text).not.toContain("<script>");
    expect(text).toContain(".sheet{width:210mm}");
  });

  it("prints an empty items table with a zero count", () => {
    const doc = parse(buildOfflineReceiptHtml(receiptSale({ lines: [] })));
    expect(doc.querySelectorAll(".thermal__items tbody tr")).toHaveLength(0);
    expect(summary(doc, ".thermal__summary")["Items in Total"]).toBe("0");
  });

  it("shows a local customer profile id with all its digits", () => {
    const doc = parse(buildOfflineReceiptHtml(receiptSale({ invoiceProfile: receiptProfileOf("a5"), customerId: 1000000000042 })));
    expect(doc.querySelector(".classic__meta td")?.textContent).toBe("1000000000042");
    expect(doc.querySelector("style")?.textContent).toContain("font-size:11.5px");
  });

  it("shows missing amounts and dates as zero and dash", () => {
    const sale = receiptSale({ completedAt: "", paidAmount: Number.NaN, totals: {} as never });
    const doc = parse(buildOfflineReceiptHtml(sale));
    expect(summary(doc, ".thermal__summary").Paid).toBe("Rs. 0.00");
    expect(doc.querySelector(".thermal__info .right")?.textContent).toContain("Date: -");
  });
});

describe("receipt PDF", () => {
  it.each([
    [{ billNo: "INV/2025-26/00012", reference: "r" }, "INV-2025-26-00012.pdf"],
    [{ billNo: " ", reference: "OFF 2025/1" }, "OFF-2025-1.pdf"],
    [{ billNo: undefined, reference: "" }, "-.pdf"],
  ])("file name of %j is %s", (sale, name) => expect(receiptPdfFileName(sale)).toBe(name));

  it("makes a short thermal page landscape and classic pages A4 by default", () => {
    const short = receiptPdfPageSize(defaultInvoiceProfile as InvoiceProfile, 52 * 3.7795275591);
    expect(short).toMatchObject({ widthMm: 76.2, orientation: "landscape" });
    expect(short.heightMm).toBeCloseTo(60, 6);
    const a4 = receiptProfileOf("a4", { template: { ...receiptProfileOf("a4").template, height_mm: null } });
    expect(receiptPdfPageSize(a4, 5000)).toEqual({ widthMm: 210, heightMm: 297, orientation: "portrait" });
    const tall = receiptProfileOf("thermal3", { template: { ...receiptProfileOf("thermal3").template, height_mm: 120 } });
    expect(receiptPdfPageSize(tall, 10).heightMm).toBe(120);
  });
});

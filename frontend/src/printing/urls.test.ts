import { describe, expect, it } from "vitest";
import {
  applyPreviewColorMode,
  applyPrintColorMode,
  documentErrorMessage,
  documentRequestHeaders,
  downloadFileName,
  withTenantBaseHref,
} from "./documents";
import { safeDownloadName } from "./fileNames";
import { safeHref } from "./links";
import { desktopDocumentUrl, embeddedPrintUrl, isTenantOrigin, postedInvoicePrintUrl, resolveTenantUrl } from "./urls";

const BASE = "https://tenant.example/";
const PAGE = "talvex://app/index.html";

describe("document URLs", () => {
  it.each([
    ["/dashboard/sales/42/invoice?print=1", "print", "https://tenant.example/desktop/invoices/42/print"],
    ["https://tenant.example/sales/42/invoice/pdf", "pdf", "https://tenant.example/desktop/invoices/42/pdf"],
    ["/sales-returns/7/invoice?print=1", "print", "https://tenant.example/desktop/sales-returns/7/print"],
    ["/desktop/sales-returns/7/pdf", "pdf", "https://tenant.example/desktop/sales-returns/7/pdf"],
    ["/desktop/invoices/9/print", "pdf", "https://tenant.example/desktop/invoices/9/pdf"],
    ["dashboard/dashboard/sales/42/invoice", "print", null],
    ["/sales/42/receipt", "print", null],
    ["/sales/4x/invoice", "print", null],
    ["http://[bad", "print", null],
  ] as const)("%s as %s gives %s", (url, kind, expected) => {
    expect(desktopDocumentUrl(url, kind, BASE, PAGE)).toBe(expected);
  });

  it("joins a base ending in a slash and a path without one with one slash", () => {
    expect(resolveTenantUrl("sales/1/invoice", "https://t.example//")).toBe("https://t.example/sales/1/invoice");
    expect(resolveTenantUrl("HTTPS://other.example/x", "")).toBe("HTTPS://other.example/x");
    expect(resolveTenantUrl("/x", "")).toBeNull();
    expect(postedInvoicePrintUrl(0, BASE)).toBeNull();
    expect(postedInvoicePrintUrl(12, BASE)).toBe("https://tenant.example/sales/12/invoice?print=1");
  });

  it("prints an unmapped URL with print, embedded and _print set", () => {
    expect(embeddedPrintUrl("https://tenant.example/sales/42/receipt?print=0&x=1", PAGE, 1700000000000)).toBe(
      "https://tenant.example/sales/42/receipt?print=1&x=1&embedded=1&_print=1700000000000",
    );
  });

  it.each([
    ["https://tenant.example/desktop/invoices/1/print", true],
    ["https://tenant.example:8443/desktop/invoices/1/print", false],
    ["https://evil.example/desktop/invoices/1/print", false],
    ["http://tenant.example/desktop/invoices/1/print", false],
  ])("token may go to %s: %s", (url, own) => expect(isTenantOrigin(url, BASE)).toBe(own));
});

describe("downloadFileName", () => {
  it.each([
    [`attachment; filename="INV-1.pdf"; filename*=UTF-8''INV%2F%E2%82%B91.pdf`, "INV/₹1.pdf"],
    [`attachment; filename*=utf-8''bad%E2.pdf`, "bad%E2.pdf"],
    [`attachment; filename="quoted name.pdf"`, "quoted name.pdf"],
    [`attachment; filename=plain.pdf; size=10`, "plain.pdf"],
    [`attachment; filename="a\\b.pdf"`, "a"],
    [null, "pdf"],
  ])("%s gives %s", (header, name) => expect(downloadFileName(header, "https://t.example/desktop/invoices/4/pdf")).toBe(name));

  it("falls back to invoice.pdf for a URL without path segments", () => {
    expect(downloadFileName("", "https://t.example/")).toBe("invoice.pdf");
  });

  it.each([
    ["INV/₹1.pdf", "₹1.pdf"],
    ["../../etc/passwd", "passwd.pdf"],
    ["..\\..\\x.pdf", "x.pdf"],
    ["..", "invoice.pdf"],
    ["a\u0000b\u001fc\u007f\u0085.pdf", "abc.pdf"],
    ['in<v>:"|?*.pdf', "in_v______.pdf"],
    ["CON.pdf", "_CON.pdf"],
    [".hidden.pdf. ", "hidden.pdf"],
    ["invoice.PDF", "invoice.pdf"],
    // Right-to-left override: shown as "invoiceexe.pdf", really "invoicefdp.exe".
    ["invoice\u202efdp.exe", "invoicefdp.pdf"],
    ["\u2067a\u2069\u200e\u200fb\u061c\u200b\u2060\ufeff\u2028c.pdf", "abc.pdf"],
    ["\ud800lone.pdf", "lone.pdf"],
    ["INV-1.pdf.exe", "INV-1.pdf"],
    ["INV-1.exe.pdf", "INV-1.pdf"],
    ["scan.SCR.pdf", "scan.pdf"],
    ["a.bat.cmd.lnk", "a.pdf"],
    ["x.cmd .pdf", "x.pdf"],
    ["report.desktop", "report.pdf"],
    ["notes.txt", "notes.txt.pdf"],
    ["exe", "exe.pdf"],
    ["👨\u200d👩\u200d👧 bill.pdf", "👨\u200d👩\u200d👧 bill.pdf"],
  ])("a saved name %j becomes %j", (name, safe) => expect(safeDownloadName(name)).toBe(safe));

  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    ["100 Devanagari characters", "कि".repeat(50)],
    ["80 emoji", "😀".repeat(80)],
    ["joined emoji", "👨\u200d👩\u200d👧".repeat(20)],
  ])("%s are shortened to 255 bytes between characters", (_, stem) => {
    const safe = safeDownloadName(`${stem}.pdf`);
    expect(bytes(safe)).toBeLessThanOrEqual(255);
    expect(bytes(safe)).toBeGreaterThan(255 - 20);
    expect(safe.endsWith(".pdf")).toBe(true);
    const kept = safe.slice(0, -4);
    expect(stem.startsWith(kept)).toBe(true);
    // The cut falls between whole characters: what was kept is whole units of the repeated text.
    const unit = [...new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(stem)][0].segment;
    expect(kept.length % unit.length).toBe(0);
  });
});

describe("document rewrites", () => {
  it("puts the base element after the head, in front without one, and keeps an existing one", () => {
    expect(withTenantBaseHref('<html><head lang="x"><title>t</title></head></html>', 'https://t.example/a"b///')).toBe(
      '<html><head lang="x"><base href="https://t.example/a&quot;b/"><title>t</title></head></html>',
    );
    expect(withTenantBaseHref("<p>x</p>", "https://t.example")).toBe('<base href="https://t.example"><p>x</p>');
    const own = '<head><BASE\thref="/x"></head>';
    expect(withTenantBaseHref(own, BASE)).toBe(own);
    expect(withTenantBaseHref("<head></head>", "")).toBe("<head></head>");
  });

  it("adds grey only for print when printing and for both when previewing", () => {
    const doc = "<html><head></head><body></body></html>";
    expect(applyPrintColorMode(doc, true)).toBe(doc);
    expect(applyPrintColorMode(doc, false)).toBe(
      "<html><head><style>@media print{html{filter:grayscale(1)!important}}</style></head><body></body></html>",
    );
    expect(applyPreviewColorMode(doc, false)).toBe(
      "<html><head><style>@media print{html{filter:grayscale(1)!important}}</style><style>html{filter:grayscale(1)!important}</style></head><body></body></html>",
    );
    expect(applyPreviewColorMode("<p>no head</p>", false)).toBe("<p>no head</p>");
  });

  it("sends no headers without a token and reads server errors", async () => {
    expect(documentRequestHeaders("  ")).toBeNull();
    expect(documentRequestHeaders(" t ")?.Authorization).toBe("Bearer t");
    const json = new Response(JSON.stringify({ message: " Invoice not found. " }), { status: 404, headers: { "Content-Type": "application/json" } });
    expect(await documentErrorMessage(json, "fb")).toBe("Invoice not found.");
    const blank = new Response(JSON.stringify({ message: "" }), { status: 500, headers: { "Content-Type": "application/json" } });
    expect(await documentErrorMessage(blank, "fb")).toBe("fb");
    expect(await documentErrorMessage(new Response(" down ", { status: 502 }), "fb")).toBe("down");
    expect(await documentErrorMessage(new Response("", { status: 502 }), "fb")).toBe("fb");
  });

  it.each([
    ["javascript:alert(1)", "#"],
    [" java\tscript:alert(1)", "#"],
    ["data:text/html,x", "#"],
    ["https://t.example/sales/1/invoice", "https://t.example/sales/1/invoice"],
    ["/sales/1/invoice", "/sales/1/invoice"],
  ])("link address %j is %j", (url, href) => expect(safeHref(url)).toBe(href));
});

// The offline receipt's PDF made in a real browser, then read back with poppler:
// page count and size (pdfinfo), every word and its size (pdftotext), and where
// the ink lies on the rendered page (pdftoppm).
import { expect, test, type Page } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer, type ViteDevServer } from "vite";

const frontend = join(dirname(fileURLToPath(import.meta.url)), "..");
let server: ViteDevServer;
let origin: string;
let outDir: string;

test.beforeAll(async () => {
  server = await createServer({ root: frontend, configFile: join(frontend, "vite.config.ts"), logLevel: "error", server: { host: "127.0.0.1", port: 0, strictPort: false } });
  await server.listen();
  const address = server.httpServer?.address();
  if (!address || typeof address === "string") throw new Error("vite did not listen");
  origin = `http://127.0.0.1:${address.port}`;
  outDir = process.env.RECEIPT_PDF_DIR ?? mkdtempSync(join(tmpdir(), "talvex-receipt-pdf-"));
});

test.afterAll(async () => {
  await server?.close();
  if (outDir && !process.env.RECEIPT_PDF_DIR) rmSync(outDir, { recursive: true, force: true });
});

const MM_PER_PT = 25.4 / 72;

interface PdfFacts {
  fileName: string;
  pages: number;
  widthMm: number;
  heightMm: number;
  /**
   * Each page's text in drawing order without white space: the writer spaces
   * words unevenly, and laid-out text interleaves table columns.
   */
  pageTexts: string[];
  text: string;
  words: { text: string; height: number; inside: boolean }[];
  /** Per page: the ink's box in mm from the page's left and top, or null on a blank page. */
  ink: ({ left: number; right: number; top: number; bottom: number } | null)[];
}

const squeeze = (text: string) => text.replace(/\s+/g, "");

function run(cmd: string, args: string[]): string {
  // jsPDF's paged output makes poppler grumble on stderr; the output is what counts.
  return execFileSync(cmd, args, { encoding: "latin1", stdio: ["ignore", "pipe", "ignore"], maxBuffer: 64 << 20 });
}

/** Ink box of a binary PGM (P5) page rendered at 72 dpi, in mm. */
function inkBox(pgm: Buffer): PdfFacts["ink"][number] {
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a PGM file");
  const [w, h] = [Number(header[1]), Number(header[2])];
  const data = pgm.subarray(header[0].length);
  let left = w, right = -1, top = h, bottom = -1;
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      if (data[y * w + x] < 160) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  if (right < 0) return null;
  return { left: left * MM_PER_PT, right: (w - 1 - right) * MM_PER_PT, top: top * MM_PER_PT, bottom: (h - 1 - bottom) * MM_PER_PT };
}

function readPdf(path: string, fileName: string): PdfFacts {
  const info = run("pdfinfo", [path]);
  const pages = Number(/Pages:\s+(\d+)/.exec(info)?.[1]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  const [wPt, hPt] = [Number(size?.[1] ?? 0), Number(size?.[2] ?? 0)];
  const pageTexts = run("pdftotext", ["-raw", path, "-"]).split("\f").slice(0, pages).map(squeeze);
  const words = Array.from(run("pdftotext", ["-bbox", path, "-"]).matchAll(/<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]*)<\/word>/g)).map((m) => {
    const [x0, y0, x1, y1] = [Number(m[1]), Number(m[2]), Number(m[3]), Number(m[4])];
    return { text: m[5], height: y1 - y0, inside: x0 >= 0 && y0 >= 0 && x1 <= wPt + 0.5 && y1 <= hPt + 0.5 };
  });
  const prefix = path.replace(/\.pdf$/, "");
  run("pdftoppm", ["-gray", "-r", "72", path, prefix]);
  run("pdftoppm", ["-png", "-r", "110", path, `${prefix}-view`]);
  const ink = Array.from({ length: pages }, (_, i) => {
    const n = String(i + 1).padStart(String(pages).length, "0");
    return inkBox(readFileSync(`${prefix}-${n}.pgm`));
  });
  return { fileName, pages, widthMm: wPt * MM_PER_PT, heightMm: hPt * MM_PER_PT, pageTexts, text: pageTexts.join(""), words, ink };
}

type Kind = "thermal58" | "thermal80" | "a4" | "a5";

interface MakeOptions {
  kind?: Kind;
  /** A template as the server may send it instead of a usable one. */
  brokenTemplate?: "classic" | "empty" | "missing";
  lines?: number;
  billNo: string;
}

async function makePdf(page: Page, options: MakeOptions): Promise<PdfFacts> {
  // A blank page on the dev server's origin, so the modules load from it.
  await page.route(`${origin}/printing-blank.html`, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!DOCTYPE html><html><head></head><body></body></html>" }),
  );
  await page.goto(`${origin}/printing-blank.html`);
  const downloadEvent = page.waitForEvent("download");
  await page.evaluate(async (o) => {
    const receipt = await import("/src/printing/receipt/index.ts" as string);
    const fx = await import("/src/printing/receipt/fixtures.ts" as string);
    const names = o.lines
      ? Array.from({ length: o.lines }, (_, i) => `Item number ${i + 1}`)
      : ["Paracetamol 650mg", "Cetirizine 10mg", "ORS Sachet Orange"];
    const lines = names.map((productName: string, i: number) =>
      fx.saleLine({ productName, batchNo: `B${i + 1}X`, quantity: i + 1, rate: 20 + i, lineTotal: 40.5 + i * 40 }),
    );
    const profile = fx.receiptProfileOf(o.kind ?? "a4");
    if (o.brokenTemplate === "classic") profile.template = "classic";
    else if (o.brokenTemplate === "empty") profile.template = {};
    else if (o.brokenTemplate === "missing") delete profile.template;
    const sale = fx.receiptSale({
      billNo: o.billNo,
      invoiceProfile: profile,
      lines,
      totals: { ...fx.receiptSale().totals, subtotal: 160.5, gstAmount: 12.34, total: 160.5, summaryItemCount: lines.length },
      paidAmount: 160.5,
    });
    await receipt.downloadOfflineReceiptPdf(sale);
  }, options);
  const download = await downloadEvent;
  const path = join(outDir, download.suggestedFilename());
  await download.saveAs(path);
  expect(await page.locator(".offline-receipt-pdf").count()).toBe(0);
  return readPdf(path, download.suggestedFilename());
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? 0;
}

/** Readable type at its real size, nothing off the page, ink clear of the edges. */
function expectReadable(pdf: PdfFacts): void {
  expect(pdf.words.length).toBeGreaterThan(10);
  expect(pdf.words.filter((w) => !w.inside)).toEqual([]);
  // Body type of 9-13 px is 7-10 pt; a page drawn in px-as-mm would be near 30.
  const height = median(pdf.words.map((w) => w.height));
  expect(height).toBeGreaterThan(5);
  expect(height).toBeLessThan(14);
  for (const box of pdf.ink) {
    expect(box).not.toBeNull();
    expect(box!.left).toBeGreaterThan(1);
    expect(box!.right).toBeGreaterThan(1);
    // The content is spread over the sheet, not huddled in a corner.
    expect(pdf.widthMm - box!.left - box!.right).toBeGreaterThan(pdf.widthMm * 0.6);
  }
}

function expectLine(pdf: PdfFacts, text: string): void {
  expect(pdf.text, text).toContain(squeeze(text));
}

/** Store name, every line with its amount, the total and the GST split. */
function expectWholeReceipt(pdf: PdfFacts, totalLabel: string): void {
  for (const text of [
    "Sunrise Pharmacy", "Paracetamol 650mg", "Cetirizine 10mg", "ORS Sachet Orange", "Rs. 40.50", "Rs. 80.50", "Rs. 120.50",
    `${totalLabel} Rs. 160.50`, "CGST (Included) Rs. 6.17", "SGST (Included) Rs. 6.17",
  ]) {
    expectLine(pdf, text);
  }
}

for (const kind of ["thermal58", "thermal80"] as const) {
  test(`a ${kind} receipt is one page as long as its content, whole and readable`, async ({ page }) => {
    const pdf = await makePdf(page, { kind, billNo: `INV/2025-26/${kind}` });
    expect(pdf.fileName).toBe(`INV-2025-26-${kind}.pdf`);
    expect(pdf.pages).toBe(1);
    expect(pdf.widthMm).toBeCloseTo(kind === "thermal58" ? 58 : 80, 0);
    expect(pdf.heightMm).toBeGreaterThan(80);
    expect(pdf.heightMm).toBeLessThan(260);
    expectWholeReceipt(pdf, "TOTAL");
    expectReadable(pdf);
    // Nothing is cut off at the foot of the roll.
    expectLine(pdf, "Thanks for shopping with us.");
    expect(pdf.ink[0]!.bottom).toBeGreaterThan(1);
  });
}

for (const kind of ["a4", "a5"] as const) {
  test(`a short ${kind} bill is one whole, readable page`, async ({ page }) => {
    const pdf = await makePdf(page, { kind, billNo: `INV/2025-26/${kind}` });
    expect(pdf.pages).toBe(1);
    expect(pdf.widthMm).toBeCloseTo(kind === "a4" ? 210 : 148, 0);
    expect(pdf.heightMm).toBeCloseTo(kind === "a4" ? 297 : 210, 0);
    expectWholeReceipt(pdf, "Bill Amt");
    expectLine(pdf, "*** Get Well Soon ***");
    expectReadable(pdf);
  });
}

test("a long classic bill flows onto pages with every line once", async ({ page }) => {
  const pdf = await makePdf(page, { kind: "a4", lines: 120, billNo: "INV/2025-26/00099" });
  expect(pdf.widthMm).toBeCloseTo(210, 0);
  expect(pdf.heightMm).toBeCloseTo(297, 0);
  expect(pdf.pages).toBeGreaterThanOrEqual(3);
  expect(pdf.pages).toBeLessThanOrEqual(6);
  // Every item row once, and its name and its cells on the same page.
  const pagesWith = (pattern: RegExp) => pdf.pageTexts.flatMap((t, page) => Array.from(t.matchAll(pattern), () => page));
  for (let i = 1; i <= 120; i += 1) {
    const cells = pagesWith(new RegExp(`B${i}X03/2026${i}Rs\\.`, "g"));
    expect(cells, `row ${i}`).toHaveLength(1);
    expect(pagesWith(new RegExp(`Itemnumber${i}(?!\\d)`, "g")), `name ${i}`).toEqual(cells);
  }
  expectLine(pdf, "Bill Amt Rs. 160.50");
  expectReadable(pdf);
});

test("a template sent as a name, empty or missing falls back to the 3-inch roll", async ({ page }) => {
  for (const broken of ["classic", "empty", "missing"] as const) {
    const pdf = await makePdf(page, { kind: "a4", brokenTemplate: broken, billNo: `INV/2025-26/${broken}` });
    expect(pdf.pages).toBe(1);
    expect(pdf.widthMm).toBeCloseTo(76.2, 0);
    expectWholeReceipt(pdf, "TOTAL");
    expectReadable(pdf);
  }
});

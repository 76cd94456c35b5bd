// The offline receipt's PDF made in a real browser, its pages measured with pdfinfo.
import { expect, test } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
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
  outDir = mkdtempSync(join(tmpdir(), "talvex-receipt-pdf-"));
});

test.afterAll(async () => {
  await server?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

interface PageInfo {
  pages: number;
  widthMm: number;
  heightMm: number;
}

function pdfInfo(path: string): PageInfo {
  // jsPDF's paged output makes poppler grumble on stderr; the numbers are what count.
  const text = execFileSync("pdfinfo", [path], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const pages = Number(/Pages:\s+(\d+)/.exec(text)?.[1]);
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(text);
  const mm = (pts: string) => (Number(pts) * 25.4) / 72;
  return { pages, widthMm: mm(size?.[1] ?? "0"), heightMm: mm(size?.[2] ?? "0") };
}

async function makePdf(page: import("@playwright/test").Page, kind: "thermal" | "classic", lines: number): Promise<{ info: PageInfo; fileName: string }> {
  // A blank page on the dev server's origin, so the modules load from it.
  await page.route(`${origin}/printing-blank.html`, (route) =>
    route.fulfill({ contentType: "text/html", body: "<!DOCTYPE html><html><head></head><body></body></html>" }),
  );
  await page.goto(`${origin}/printing-blank.html`);
  const downloadEvent = page.waitForEvent("download");
  await page.evaluate(
    async ({ kind, lines }) => {
      const receipt = await import("/src/printing/receipt/index.ts" as string);
      const fx = await import("/src/printing/receipt/fixtures.ts" as string);
      const many = Array.from({ length: lines }, (_, i) => fx.saleLine({ productName: `Item number ${i + 1} <script>x</script>`, lineTotal: i + 1 }));
      const sale = fx.receiptSale({
        billNo: kind === "thermal" ? "INV/2025-26/00012" : "INV/2025-26/00099",
        invoiceProfile: kind === "thermal" ? undefined : fx.receiptProfileOf("a4"),
        lines: many,
      });
      await receipt.downloadOfflineReceiptPdf(sale);
    },
    { kind, lines },
  );
  const download = await downloadEvent;
  const path = join(outDir, download.suggestedFilename());
  await download.saveAs(path);
  return { info: pdfInfo(path), fileName: download.suggestedFilename() };
}

test("a short thermal receipt is one page 76.2 mm wide", async ({ page }) => {
  const { info, fileName } = await makePdf(page, "thermal", 2);
  expect(fileName).toBe("INV-2025-26-00012.pdf");
  expect(info.pages).toBe(1);
  expect(info.widthMm).toBeCloseTo(76.2, 0);
  expect(info.heightMm).toBeGreaterThan(40);
  expect(info.heightMm).toBeLessThan(250);
  // The container is gone again.
  expect(await page.locator(".offline-receipt-pdf").count()).toBe(0);
});

test("a long classic receipt flows onto several A4 pages", async ({ page }) => {
  const { info, fileName } = await makePdf(page, "classic", 120);
  expect(fileName).toBe("INV-2025-26-00099.pdf");
  expect(info.pages).toBeGreaterThan(2);
  expect(info.widthMm).toBeCloseTo(210, 0);
  expect(info.heightMm).toBeCloseTo(297, 0);
});

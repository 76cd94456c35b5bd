// Printing in the real program: the front end's printing flows (bundled from
// frontend/src/printing and loaded into the page) print a server invoice and
// a local receipt silently to the default printer, a private CUPS with a
// cups-pdf queue, and save a server PDF and a receipt PDF into Downloads.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { DesktopApp, removeHome, startRecorder, tempHome } from "./harness.mjs";
import { cupsUnavailableReason, startCups } from "./printing-cups.mjs";
import { boot, sale, signIn } from "../../tools/fake-tenant/test/helpers.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = join(here, "../../frontend");
const esbuild = createRequire(join(frontend, "package.json"))("esbuild");

// The cups-pdf chain (pdftops, then Ghostscript) turns the page's fonts into
// Type 3 glyphs without a Unicode map, so pdftotext gives placeholder glyphs
// one per character, words and lines intact. Printed text is therefore checked
// by its shape: the character count of each word, line by line.
const shape = (line) => line.trim().split(/\s+/).filter(Boolean).map((w) => [...w].length).join(",");
function printedShapes(file) {
  return pdfText(file).split("\n").map(shape).filter(Boolean).map((s) => `,${s},`);
}
function assertPrinted(assert, file, line, present = true) {
  const want = `,${shape(line)},`;
  const found = printedShapes(file).some((s) => s.includes(want));
  assert.equal(found, present, `${present ? "missing" : "unexpected"} printed line "${line}" (shape ${want}) in ${printedShapes(file).join(" / ")}`);
}
const pdfText = (file) => execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
function pdfPage(file) {
  const info = execFileSync("pdfinfo", [file], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info);
  return { pages: Number(/Pages:\s+(\d+)/.exec(info)[1]), widthMm: (Number(size[1]) * 25.4) / 72 };
}

async function printingBundle() {
  const result = await esbuild.build({
    stdin: {
      contents: `import * as printing from "./src/printing/index.ts";
        import * as fixtures from "./src/printing/receipt/fixtures.ts";
        window.__printingUnderTest = { printing, fixtures };`,
      resolveDir: frontend,
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    loader: { ".png": "dataurl" },
    target: "chrome102",
    write: false,
    logLevel: "silent",
  });
  return result.outputFiles[0].text;
}

export default async function ({ app: mainApp, assert }) {
  const reason = cupsUnavailableReason();
  if (reason) throw new Error(`the printing scenario cannot run here: ${reason}`);
  const cups = await startCups();
  const { server, call } = await boot();
  const home = tempHome();
  let app;
  try {
    const { token } = await signIn(call, { deviceId: "printing-device" });
    const synced = (await call("POST", "/desktop/sales/sync", { token, body: { sales: [sale("print-ref-1")] } })).json.result.synced[0];
    const invoiceId = synced.sale_id;
    const invoiceNo = synced.invoice_no;
    assert.ok(invoiceId > 0, "the fake tenant posted the invoice");

    app = await new DesktopApp(mainApp.exe, home, { CUPS_SERVER: cups.sock }).start();
    await app.evaluate(await printingBundle());
    await app.evaluate(`(() => {
      const { fixtures } = window.__printingUnderTest;
      const saleRecord = {
        saleRef: "Q-1", status: "queued", queuedAt: "", syncedAt: null,
        payload: fixtures.receiptSale({ billNo: "INV/2025-26/00012", lines: [fixtures.saleLine({ productName: "Crocin&<i>Adv" })] }),
      };
      window.__printCtx = {
        posState: { notice: "", connection: "online" },
        vars: { printSettings: { color: true }, printSettingsOpen: false, previewDialog: null, pendingAutoPrint: null, lastAutoPrintKey: null, operationalScope: "scope" },
        session: () => ({ baseUrl: ${JSON.stringify(server.baseUrl)}, token: ${JSON.stringify(token)} }),
        loadCompletedSales: async () => [saleRecord],
        toasts: [],
        showToast(text, tone) { this.toasts.push([text, tone]); },
        render() {},
        setPendingFocus() {},
      };
      return true;
    })()`);
    const run = (expr) => app.evaluate(`(async () => { const { printing } = window.__printingUnderTest; const ctx = window.__printCtx; ctx.toasts = []; ctx.posState.notice = "";
      await ${expr}; return { notice: ctx.posState.notice, toasts: ctx.toasts }; })()`);
    const seen = new Set();

    // A server invoice: fetched with the token, printed by the host without a dialog.
    const printed = await run(`printing.printServerDocument(ctx, ${JSON.stringify(`${server.baseUrl}/dashboard/sales/${invoiceId}/invoice?print=1`)})`);
    assert.deepEqual(printed, { notice: "", toasts: [] });
    const invoicePdf = await cups.nextPdf(seen);
    assertPrinted(assert, invoicePdf, `Invoice ${invoiceNo} -`);
    // The item's name and its figures may land on separate text lines.
    assertPrinted(assert, invoicePdf, "Paracetamol");
    assertPrinted(assert, invoicePdf, "2 ₹30.00 ₹60.00");
    assertPrinted(assert, invoicePdf, "Sub Total ₹60.00");

    // A print view redirected to another origin: the token goes nowhere, and the cashier reads why.
    const elsewhere = await startRecorder();
    try {
      await call("POST", "/__control/faults", { body: { path: `/desktop/invoices/${invoiceId}/print`, redirect: `${elsewhere.baseUrl}/collect`, status: 302, times: 1 } });
      const redirected = await run(`printing.printServerDocument(ctx, ${JSON.stringify(`${server.baseUrl}/sales/${invoiceId}/invoice?print=1`)})`);
      assert.match(redirected.notice, /^The tenant server redirected the request to another address, so it was not sent on\./);
      assert.deepEqual(elsewhere.received, []);
    } finally {
      await elsewhere.close();
    }

    // The hidden print view stays on its document: a meta refresh to another origin is refused.
    const refresher = await startRecorder();
    try {
      const refreshed = await app.invoke("plugin:printing|print_html", {
        html: `<!doctype html><html><head><meta http-equiv="refresh" content="0;url=${refresher.baseUrl}/collect"></head><body><p>Receipt header</p><p>Static text kept here</p></body></html>`,
        baseUrl: server.baseUrl,
      });
      assert.equal(refreshed.ok, true, JSON.stringify(refreshed));
      assertPrinted(assert, await cups.nextPdf(seen), "Static text kept here");
      assert.deepEqual(refresher.received, []);
    } finally {
      await refresher.close();
    }

    // A local receipt through the receipt module, on the same silent road.
    assert.deepEqual(await run(`printing.printLocalReceipt(ctx, "INV/2025-26/00012")`), { notice: "", toasts: [] });
    const receiptPrint = await cups.nextPdf(seen);
    assertPrinted(assert, receiptPrint, "1 Crocin&<i>Adv 2");
    assertPrinted(assert, receiptPrint, "Thanks for shopping with us.");

    // Script in a document to print never runs: the host renders it with script off.
    const direct = await app.invoke("plugin:printing|print_html", {
      html: "<!doctype html><html><head></head><body><p>Receipt header</p><p>Static receipt text</p><script>document.body.textContent = 'SCRIPT RAN'</script></body></html>",
    });
    assert.equal(direct.ok, true, JSON.stringify(direct));
    assert.equal(typeof direct.value.printer, "string");
    const staticPrint = await cups.nextPdf(seen);
    assertPrinted(assert, staticPrint, "Static receipt text");
    assertPrinted(assert, staticPrint, "SCRIPT RAN", false);

    // A server PDF saved into Downloads under its Content-Disposition name, announced after the host saved it.
    const downloads = join(home, "Downloads");
    const fileName = `${invoiceNo.replaceAll("/", "-")}.pdf`;
    const downloaded = await run(`printing.downloadServerPdf(ctx, ${JSON.stringify(`${server.baseUrl}/sales/${invoiceId}/invoice/pdf`)})`);
    assert.deepEqual(downloaded, { notice: `${fileName} downloaded to Downloads.`, toasts: [[`${fileName} downloaded to Downloads.`, "info"]] });
    assert.ok(existsSync(join(downloads, fileName)), `missing ${fileName} in ${readdirSync(downloads)}`);
    assert.match(pdfText(join(downloads, fileName)), new RegExp(`Invoice ${invoiceNo.replaceAll("/", "\\/")}`));

    // The local receipt's PDF, made by jsPDF in the program's own web view.
    const local = await run(`printing.downloadLocalReceiptPdf(ctx, "Q-1")`);
    assert.equal(local.notice, "INV/2025-26/00012 downloaded to Downloads.");
    const receiptPdf = join(downloads, "INV-2025-26-00012.pdf");
    assert.ok(existsSync(receiptPdf));
    const page = pdfPage(receiptPdf);
    assert.equal(page.pages, 1);
    assert.ok(Math.abs(page.widthMm - 76.2) < 0.5, `receipt width ${page.widthMm} mm`);
    // The whole receipt, drawn in this web view's engine: store, the line, the total and its GST split.
    const receiptText = pdfText(receiptPdf).replace(/\s+/g, "");
    for (const want of ["Talvex", "Crocin&<i>Adv", "TOTALRs.60.00", "CGST(Included)Rs.3.21", "SGST(Included)Rs.3.22", "Thanksforshoppingwithus."]) {
      assert.ok(receiptText.includes(want), `missing ${want} in the receipt PDF: ${receiptText}`);
    }

    // A hostile name stays inside Downloads.
    const hostile = await app.invoke("plugin:printing|save_download", { fileName: "../../outside\u0001.pdf", dataBase64: "JVBERi0xLjQK" });
    assert.equal(hostile.ok, true, JSON.stringify(hostile));
    assert.equal(hostile.value.fileName, "outside.pdf");
    assert.equal(dirname(hostile.value.path), downloads);
    assert.equal(existsSync(join(home, "outside.pdf")), false);
    // A reversed, doubly extended name is saved as what the file is; a body that is not a PDF is not saved.
    const reversed = await app.invoke("plugin:printing|save_download", { fileName: "bill\u202efdp.exe", dataBase64: "JVBERi0xLjQK" });
    assert.equal(reversed.value?.fileName, "billfdp.pdf", JSON.stringify(reversed));
    const before = readdirSync(downloads).length;
    const program = await app.invoke("plugin:printing|save_download", { fileName: "INV-9.pdf", dataBase64: "TVqQAAMAAAAEAAAA" });
    assert.deepEqual(program, { ok: false, error: "The file is not a PDF document, so it was not saved." });
    assert.equal(readdirSync(downloads).length, before);
  } finally {
    if (app) {
      const code = await app.close().catch(() => "close failed");
      app.kill();
      if (code !== 0) console.log(`printing scenario: its program exited with ${code}\n${app.output}`);
    }
    await server.close();
    await cups.stop();
    removeHome(home);
  }
}

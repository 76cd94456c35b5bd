// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingSaleRecord } from "../store/records";
import { runPendingAutoPrint, scheduleAutoPrint } from "./autoPrint";
import type { PrintingContext } from "./context";
import { loadLocalReceiptSale, downloadLocalReceiptPdf, printLocalReceipt } from "./localReceipt";
import { closePrintPreview, openPrintPreview, previewPostedInvoice } from "./preview";
import { PRINT_FRAME_ID } from "./printFrame";
import { receiptSale } from "./receipt/fixtures";
import { downloadServerPdf, printServerDocument } from "./serverDocuments";

interface HostCall {
  name: string;
  args: Record<string, unknown>;
}

function makeContext(over: Partial<PrintingContext> = {}) {
  const toasts: Array<[string, string]> = [];
  const fetches: Array<{ url: string; headers: Record<string, string> }> = [];
  const ctx: PrintingContext = {
    posState: { notice: "", connection: "online" },
    vars: { printSettings: { color: true }, printSettingsOpen: false, previewDialog: null, pendingAutoPrint: null, lastAutoPrintKey: null, operationalScope: "https://tenant.example|store:1" },
    session: () => ({ baseUrl: "https://tenant.example", token: "secret-token" }),
    loadCompletedSales: async () => [],
    showToast: (text, tone) => toasts.push([text, tone]),
    render: () => undefined,
    setPendingFocus: () => undefined,
    isDesktop: () => true,
    pageUrl: () => "talvex://app/index.html",
    fetch: (async (input: RequestInfo | URL, init?: RequestInit) => {
      fetches.push({ url: String(input), headers: (init?.headers ?? {}) as Record<string, string> });
      if (String(input).endsWith("/pdf")) {
        return new Response(new TextEncoder().encode("%PDF-1.4\n"), {
          status: 200,
          headers: { "Content-Type": "application/pdf", "Content-Disposition": `attachment; filename="../../INV-1.pdf"` },
        });
      }
      return new Response("<html><head></head><body>Invoice</body></html>", { status: 200, headers: { "Content-Type": "text/html" } });
    }) as typeof fetch,
    ...over,
  };
  return { ctx, toasts, fetches };
}

let hostCalls: HostCall[] = [];
let hostReply: (call: HostCall) => Promise<unknown> = async () => null;

beforeEach(() => {
  hostCalls = [];
  hostReply = async () => null;
  window.talvexDesktop = {
    desktop: true,
    invoke: async (name: string, argsJson: string) => {
      const call = { name, args: JSON.parse(argsJson) as Record<string, unknown> };
      hostCalls.push(call);
      return JSON.stringify(await hostReply(call));
    },
    registerCallback: () => 1,
    unregisterCallback: () => undefined,
  };
});

afterEach(() => {
  delete window.talvexDesktop;
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("auto print", () => {
  it("prints invoice A once when its acceptance is reported twice, and again after B", async () => {
    const { ctx } = makeContext();
    const printed: string[] = [];
    hostReply = async (call) => {
      if (call.name === "plugin:printing|print_html") printed.push(String(call.args.html));
      return { printer: "PDF" };
    };
    const render = async () => {
      await runPendingAutoPrint(ctx);
    };
    for (const [id, no] of [[41, "INV/1"], [41, "INV/1"], [42, "INV/2"], [41, "INV/1"]] as const) {
      scheduleAutoPrint(ctx, id, ` ${no} `);
      await render();
    }
    expect(hostCalls.map((c) => c.name)).toEqual(Array(3).fill("plugin:printing|print_html"));
    expect(printed).toHaveLength(3);
  });

  it("schedules nothing without an id or an invoice number", () => {
    const { ctx } = makeContext();
    scheduleAutoPrint(ctx, 0, "INV/1");
    scheduleAutoPrint(ctx, 5, "  ");
    expect(ctx.vars.pendingAutoPrint).toBeNull();
    expect(ctx.vars.lastAutoPrintKey).toBeNull();
  });
});

describe("server documents", () => {
  it("prints through the host with the tenant's base and the token only to the tenant", async () => {
    const { ctx, fetches } = makeContext({ vars: { ...makeContext().ctx.vars, printSettings: { color: false } } });
    await printServerDocument(ctx, "https://tenant.example/dashboard/sales/42/invoice?print=1");
    expect(fetches[0].url).toBe("https://tenant.example/desktop/invoices/42/print");
    expect(fetches[0].headers.Authorization).toBe("Bearer secret-token");
    expect(hostCalls[0].name).toBe("plugin:printing|print_html");
    expect(String(hostCalls[0].args.html)).toContain('<base href="https://tenant.example">');
    expect(String(hostCalls[0].args.html)).toContain("@media print{html{filter:grayscale(1)!important}}");

    await printServerDocument(ctx, "https://elsewhere.example/sales/42/receipt");
    expect(fetches[1].url).toMatch(/^https:\/\/elsewhere\.example\/sales\/42\/receipt\?print=1&embedded=1&_print=\d+$/);
    expect(fetches[1].headers.Authorization).toBeUndefined();
  });

  it("refuses without a token and fetches nothing", async () => {
    const { ctx, fetches } = makeContext({ session: () => ({ baseUrl: "https://tenant.example", token: " " }) });
    await printServerDocument(ctx, "/sales/1/invoice");
    await downloadServerPdf(ctx, "/sales/1/invoice/pdf");
    expect(fetches).toEqual([]);
    expect(ctx.posState.notice).toBe("Desktop session token is not available for downloads.");
  });

  it("shows the server's message when the print view fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failing = (async () =>
      new Response(JSON.stringify({ message: "Invoice not found." }), { status: 404, headers: { "Content-Type": "application/json" } })) as typeof fetch;
    const { ctx } = makeContext({ fetch: failing });
    await printServerDocument(ctx, "/sales/9/invoice");
    expect(ctx.posState.notice).toBe("Invoice not found.");
  });

  it.each([
    ["No default printer is set up on this computer.", "No default printer is set up on this computer."],
    ["Printing did not finish in time.", "Printing did not finish in time."],
    ['plugin:printing|print_html not allowed: the command is not in the permission list of window "main"', "Unable to open the print dialog right now."],
    ["invalid args for plugin:printing|print_html: `html` text is required", "Unable to open the print dialog right now."],
    ["", "Unable to open the print dialog right now."],
  ])("a print the host refuses with %j toasts %j, for server and local bills", async (cause, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    hostReply = async () => {
      throw cause;
    };
    const server = makeContext();
    await printServerDocument(server.ctx, "/sales/9/invoice");
    expect(server.toasts).toEqual([[shown, "warning"]]);
    const record = { saleRef: "OFF-1", payload: receiptSale({ reference: "OFF-1" }) } as unknown as PendingSaleRecord;
    const local = makeContext({ loadCompletedSales: async () => [record] });
    await printLocalReceipt(local.ctx, "OFF-1");
    expect(hostCalls.map((c) => c.name)).toEqual(["plugin:printing|print_html", "plugin:printing|print_html"]);
    expect(local.ctx.posState.notice).toBe(shown);
    expect(local.toasts).toEqual([[shown, "warning"]]);
  });

  it("says downloaded only after the host saved the file, under the name it saved", async () => {
    const { ctx, toasts } = makeContext();
    let release: () => void = () => undefined;
    hostReply = (call) =>
      new Promise((resolve) => {
        release = () => resolve({ path: "/home/u/Downloads/INV-1 (1).pdf", fileName: "INV-1 (1).pdf" });
        expect(call.args.fileName).toBe("INV-1.pdf");
        expect(call.args.dataBase64).toBe("JVBERi0xLjQK");
      });
    const done = downloadServerPdf(ctx, "https://tenant.example/sales/4/invoice/pdf");
    await vi.waitFor(() => expect(hostCalls).toHaveLength(1));
    expect(toasts).toEqual([]);
    release();
    await done;
    expect(ctx.posState.notice).toBe("INV-1 (1).pdf downloaded to Downloads.");
    expect(toasts).toEqual([["INV-1 (1).pdf downloaded to Downloads.", "info"]]);
  });

  it("reports a host refusal as a failed download", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { ctx } = makeContext();
    hostReply = async () => {
      throw "The file could not be saved to Downloads.";
    };
    await downloadServerPdf(ctx, "/sales/4/invoice/pdf");
    expect(ctx.posState.notice).toBe("Unable to download the PDF right now.");
  });

  it("saves nothing when the PDF's bytes are not a PDF, whatever its name says", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const script = (async () =>
      new Response("MZ\x90\x00 not a pdf", {
        status: 200,
        headers: { "Content-Type": "application/pdf", "Content-Disposition": `attachment; filename="INV-1.pdf"` },
      })) as typeof fetch;
    const { ctx } = makeContext({ fetch: script });
    await downloadServerPdf(ctx, "/sales/4/invoice/pdf");
    expect(hostCalls).toEqual([]);
    expect(ctx.posState.notice).toBe("The server sent a file that is not a PDF document, so it was not saved.");
  });

  it("keeps the browser print frame on the body, sandboxed without scripts", async () => {
    const root = document.createElement("div");
    root.id = "app";
    document.body.appendChild(root);
    const { ctx } = makeContext({ isDesktop: () => false });
    await printServerDocument(ctx, "/sales/5/invoice");
    root.innerHTML = "<p>re-rendered</p>";
    const frame = document.getElementById(PRINT_FRAME_ID) as HTMLIFrameElement;
    expect(frame.parentElement).toBe(document.body);
    expect(frame.getAttribute("sandbox")).toBe("allow-same-origin allow-modals");
    expect(frame.srcdoc).toContain("Invoice");
  });
});

describe("preview", () => {
  it("opens a dialog on the body with a frame sandboxed with no permissions", () => {
    const { ctx } = makeContext();
    const dialog = openPrintPreview(ctx, "<p>x</p>", "INV/1");
    expect(dialog.parentElement).toBe(document.body);
    expect(dialog.getAttribute("aria-label")).toBe("Print preview for INV/1");
    expect(dialog.querySelector("iframe")?.getAttribute("sandbox")).toBe("");
    expect(dialog.querySelector("iframe")?.title).toBe("Invoice INV/1 print preview");
    openPrintPreview(ctx, null, "INV/2");
    expect(document.querySelectorAll("dialog.desktop-invoice-preview")).toHaveLength(1);
    closePrintPreview(ctx, false);
    expect(ctx.vars.previewDialog).toBeNull();
  });

  it("does not show an answer that arrives after the dialog was closed", async () => {
    let answer: (r: Response) => void = () => undefined;
    const slow = (() => new Promise<Response>((resolve) => (answer = resolve))) as typeof fetch;
    const { ctx } = makeContext({ fetch: slow });
    const pending = previewPostedInvoice(ctx, 42, "INV/42");
    const first = ctx.vars.previewDialog as HTMLDialogElement;
    openPrintPreview(ctx, "<p>other</p>", "Other");
    answer(new Response("<html><head></head><body>late</body></html>", { status: 200 }));
    await pending;
    expect(first.isConnected).toBe(false);
    expect((ctx.vars.previewDialog as HTMLDialogElement).querySelector("iframe")?.srcdoc).toBe("<p>other</p>");
  });

  it("asks for nothing when the invoice id is not a whole positive number", async () => {
    const asked: string[] = [];
    const { ctx } = makeContext({ fetch: (async (url: string) => (asked.push(String(url)), new Response("x"))) as unknown as typeof fetch });
    for (const id of [2.5, 1e21, -3, "7a", null]) await previewPostedInvoice(ctx, id, "I");
    expect(asked).toEqual([]);
    expect(ctx.vars.previewDialog ?? null).toBeNull();
  });

  it("refuses offline and drops an answer after the scope changed", async () => {
    const offline = makeContext();
    offline.ctx.posState.connection = "offline";
    await previewPostedInvoice(offline.ctx, 1, "I");
    expect(offline.toasts).toEqual([["Reconnect to preview this server invoice.", "warning"]]);
    const { ctx, toasts } = makeContext({
      fetch: (async () => {
        ctx.vars.operationalScope = "other";
        return new Response("nope", { status: 500 });
      }) as typeof fetch,
    });
    await previewPostedInvoice(ctx, 1, "I");
    expect(toasts).toEqual([]);
  });
});

describe("local receipts", () => {
  const record = (saleRef: string, over = {}): PendingSaleRecord => ({
    saleRef, status: "queued", queuedAt: "", syncedAt: null, payload: receiptSale({ reference: saleRef, ...over }),
  });

  it.each(["Q-1", "OFF-REF", "INV/7"])("finds a sale by %s", async (key) => {
    const records = [record("Q-0"), record("Q-1", { reference: "OFF-REF", billNo: "INV/7", invoiceProfile: undefined })];
    const { ctx } = makeContext({ loadCompletedSales: async () => records });
    const sale = await loadLocalReceiptSale(ctx, ` ${key} `);
    expect(sale?.billNo).toBe("INV/7");
    expect(sale && "invoiceProfile" in sale).toBe(false);
  });

  it("names the bill number in the download notice, else the reference", async () => {
    const records = [record("Q-1", { billNo: "INV/7" }), record("Q-2", { billNo: undefined })];
    const { ctx } = makeContext({ loadCompletedSales: async () => records });
    const mod = await import("./receipt/index");
    vi.spyOn(mod, "downloadOfflineReceiptPdf").mockResolvedValue({ fileName: "x.pdf" });
    await downloadLocalReceiptPdf(ctx, "Q-1");
    expect(ctx.posState.notice).toBe("INV/7 downloaded to Downloads.");
    await downloadLocalReceiptPdf(ctx, "Q-2");
    expect(ctx.posState.notice).toBe("Q-2 downloaded to Downloads.");
    await downloadLocalReceiptPdf(ctx, "nothing");
    expect(ctx.posState.notice).toBe("The saved local invoice details are not available for download.");
  });
});

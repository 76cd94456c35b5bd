// @vitest-environment happy-dom
// The invoice workspace in the shell: when entering it reloads the list, the
// failure badge's road, and the screen it draws from hostile data.
import { beforeEach, describe, expect, it } from "vitest";
import { markInvoiceListsStale } from "../../state/scope";
import { DesktopLocalStore } from "../../store/localStore";
import { installBrowser } from "../../store/testing/fakeHost";
import { bootstrap, openStore, queuedSale, ScriptedTenant, SCOPE, serverRows, SESSION } from "../../invoices/testing/harness";
import { createTestShell, clickAction, type TestShell } from "../testing/harness";
import { switchWorkspace } from "../workspace";
import { createInvoiceContext, registerInvoices } from "./invoices";

let store: DesktopLocalStore;
let t: TestShell;
let tenant: ScriptedTenant;
let clock: number;

const lists = () => tenant.calls.filter((c) => c.kind === "list");
const settle = async () => {
  for (let i = 0; i < 20; i += 1) await new Promise((r) => setTimeout(r, 0));
};

beforeEach(async () => {
  installBrowser();
  store = await openStore();
  t = createTestShell();
  t.ctx.registries.handlers = {};
  const { state, vars } = t.ctx;
  vars.screenPhase = "ready";
  vars.operationalScope = SCOPE;
  vars.bootstrapPayload = bootstrap();
  vars.currentSession = SESSION;
  state.connection = "online";
  clock = Date.parse("2025-06-15T10:00:00.000Z");
  t.ctx.now = () => new Date(clock);
  tenant = new ScriptedTenant();
  tenant.rows = serverRows(3);
  const ctx = createInvoiceContext(t.ctx, store, tenant);
  registerInvoices(t.ctx, ctx, { tenant: {}, sync: {}, session: { resetInvoiceWorkspace: () => undefined } });
});

describe("entering the invoices workspace", () => {
  it("loads once, not again within a minute, again after it online, and at once after a change even offline", async () => {
    await switchWorkspace(t.ctx, "invoices");
    await settle();
    expect(lists()).toHaveLength(1);
    await switchWorkspace(t.ctx, "sales");
    clock += 10_000;
    await switchWorkspace(t.ctx, "invoices");
    expect(lists()).toHaveLength(1);
    // The detail of the selected invoice comes back without a request.
    expect((t.ctx.vars.activeInvoice as { id?: number } | null)?.id).toBe(1000);
    await switchWorkspace(t.ctx, "sales");
    clock += 61_000;
    await switchWorkspace(t.ctx, "invoices");
    expect(lists()).toHaveLength(2);

    t.ctx.state.connection = "offline";
    await switchWorkspace(t.ctx, "sales");
    clock += 1_000;
    await switchWorkspace(t.ctx, "invoices");
    expect(lists()).toHaveLength(2);
    await store.queueCompletedSale(queuedSale({ billNo: "IND1/2025-26/00007" }));
    markInvoiceListsStale(t.ctx.vars);
    await switchWorkspace(t.ctx, "sales");
    await switchWorkspace(t.ctx, "invoices");
    await settle();
    const list = t.ctx.vars.invoiceList as Array<{ invoiceNo: string }>;
    // Offline the queue is read; the server rows already on screen stay behind it.
    expect(list.map((e) => e.invoiceNo)).toEqual(["IND1/2025-26/00007", "SRP/2025-26/01000", "SRP/2025-26/00999", "SRP/2025-26/00998"]);
  });

  it("the failure badge opens the failed local sales, not an empty list", async () => {
    const ref = await store.queueCompletedSale(queuedSale({ billNo: "IND1/2025-26/00009" }));
    const [rec] = await store.loadCompletedSales(SCOPE);
    await store.updateCompletedSale(ref, { ...rec!.payload, syncError: "Batch ORS24A has no stock left." }, "failed", null);
    t.ctx.state.failedSyncCount = 1;
    clickAction(t, "open-sync-failed-invoices");
    await settle();
    expect(t.ctx.vars.workspace).toBe("invoices");
    const items = t.ctx.root.querySelectorAll(".desktop-invoice-list-item");
    expect(items).toHaveLength(1);
    const pill = items[0]!.querySelector(".desktop-invoice-status")!;
    expect(pill.textContent).toBe("Sync Failed");
    expect(pill.getAttribute("title")).toBe("Batch ORS24A has no stock left.");
    expect(t.ctx.root.querySelector('[data-invoice-detail="local"]')?.textContent).toContain("Sync needs attention:");
  });
});

describe("the invoices screen", () => {
  it("keeps hostile server and local texts inert", async () => {
    const evil = '<img src=x onerror="window.__pwned=1">';
    tenant.rows = [{ ...serverRows(1)[0]!, customer_name: evil, invoice_no: `INV"><b>1` }];
    await store.queueCompletedSale(queuedSale({ billNo: `LOC<script>1</script>`, customerName: evil }));
    await switchWorkspace(t.ctx, "invoices");
    await settle();
    t.ctx.render();
    const root = t.ctx.root;
    expect(root.querySelectorAll(".desktop-invoice-list-item")).toHaveLength(2);
    expect(root.querySelector("img, script, b")).toBeNull();
    expect(root.textContent).toContain(evil);
    expect(root.textContent).toContain("LOC<script>1</script>");
  });
});

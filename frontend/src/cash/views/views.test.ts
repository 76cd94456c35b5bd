// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import type { ShellContext } from "../../shell/context";
import { onInput } from "../../shell/inputs";
import { denominationTotal, selectedCashSession } from "../model";
import { loadSessionInvoicePage, selectCashSession } from "../selection";
import { cashHarness, list, session, YESTERDAY } from "../testing/harness";
import { startCashSessionClose } from "../writes";
import { renderCashCloseModal } from "./closeDialog";
import { renderCashSessionsWorkspace } from "./workspace";

function mount(markup: { toString(): string }): HTMLElement {
  document.body.innerHTML = `<div id="app">${markup.toString()}</div>`;
  return document.getElementById("app")!;
}

const text = (root: HTMLElement, selector: string) => root.querySelector(selector)?.textContent?.replace(/\s+/g, " ").trim();

describe("the overview of a session", () => {
  it.each([
    [-150, "₹150.00", "Shortage amount", "-₹150.00", true],
    [75, "₹75.00", "Excess amount", "₹75.00", true],
    [0, "₹0.00", "Drawer matched exactly", "₹0.00", false],
  ])("a closed session with discrepancy %d", (discrepancy, figure, note, signed, marked) => {
    const closed = session({ status: "closed", counted_closing_cash: 210 + discrepancy, discrepancy_amount: discrepancy, closed_at: "2025-06-15T13:00:00.000Z" });
    const h = cashHarness({ list: list(null, [closed]) });
    const root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(text(root, "[data-cash-discrepancy] strong")).toBe(figure);
    expect(text(root, "[data-cash-discrepancy] small")).toBe(note);
    expect(root.querySelector("[data-cash-discrepancy]")!.classList.contains("has-discrepancy")).toBe(marked);
    const summary = [...root.querySelectorAll(".cash-session-row")].find((r) => r.querySelector("span")?.textContent === "Discrepancy")!;
    expect([summary.querySelector("strong")!.textContent, summary.classList.contains("is-danger")]).toEqual([signed, marked]);
    // A closed session offers no movement or close, and shows the form for today's session.
    expect(root.querySelector('[data-cash-action="show-cash-close"], [data-cash-movement-panel]')).toBeNull();
    expect(text(root, ".cash-session-open h2")).toBe("Open Cash Session");
  });

  it("an open session shows 0 as still open; a stale one asks to be counted first", () => {
    const h = cashHarness({ list: list(session({ session_date: YESTERDAY })) });
    h.ctx.vars.cashSessionFilterDate = YESTERDAY;
    const root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(text(root, "[data-cash-discrepancy] small")).toBe("Session still open");
    expect(text(root, '[data-cash-action="close-previous-cash-session"]')).toBe("Count & Close Previous Session");
    expect(text(root, ".cash-session-alert")).toMatch(/^The open session is dated .+\. Count and close it, then open today's session before billing\.$/);
    expect(root.querySelector(".cash-session-open")).toBeNull();
  });

  it("the register's open session of the filter date shows even when the day's list lacks it", () => {
    const h = cashHarness({ list: list(session(), []) });
    const root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(text(root, ".cash-web-session strong")).toBe("CS-101-601");
    expect(text(root, ".cash-session-detail__head h2")).toBe("CS-101-601 In Progress");
    expect(h.ctx.vars.selectedCashSessionId).toBe(601);
  });

  it("server texts are shown as text, never as markup", () => {
    const evil = '<img src=x onerror="window.hit=1">';
    const open = session({
      session_no: '"><b>601</b>',
      user_name: evil,
      payment_summary: [{ label: "<script>window.hit=1</script>", amount: 60 }],
      movements: [{ type: "in", amount: 50, note: "<i>float</i>", created_at: null }],
    });
    const h = cashHarness({ list: list(open) });
    let root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(root.querySelector("img, b, script, i")).toBeNull();
    expect(root.textContent).toContain(evil);
    h.ctx.vars.cashSessionTab = "cash_activity";
    root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(root.querySelector("i")).toBeNull();
    expect(text(root, ".cash-session-activity-row:not(.cash-session-activity-row--head) strong.is-in")).toBe("+₹50.00");
    h.ctx.vars.cashSessionTab = "invoices";
    h.ctx.vars.cashSessionInvoices = [{ invoice_no: "<u>1</u>", customer_name: evil, payment_mode: "Cash", paid_amount: 60, balance_amount: 10, total: 70, posted_at: null }];
    root = mount(renderCashSessionsWorkspace(h.ctx));
    expect(root.querySelector("img, u")).toBeNull();
    expect(text(root, ".cash-session-table tbody td:nth-child(3)")).toBe("CashCurrent paid ₹60.00 · Due ₹10.00");
  });
});

describe("counting the drawer", () => {
  it.each([
    ["2.7", 2, "₹400.00", "₹190.00", "is-positive"],
    ["-3", 0, "₹0.00", "-₹210.00", "is-negative"],
    ["abc", 0, "₹0.00", "-₹210.00", "is-negative"],
    ["1", 1, "₹200.00", "-₹10.00", "is-negative"],
  ])("typing %j counts %d", (typed, count, amount, difference, sign) => {
    const h = cashHarness({ list: list(session()) });
    startCashSessionClose(h.ctx, session());
    const root = mount(renderCashCloseModal(h.ctx));
    const shell = {
      root,
      vars: h.ctx.vars,
      registries: {
        handlers: {
          denominationTotal: () => denominationTotal(h.ctx.vars, h.ctx.vars.cashCloseDenominations),
          expectedCash: () => selectedCashSession(h.ctx.vars)?.metrics?.expected_cash ?? 0,
        },
      },
    } as unknown as ShellContext;
    const field = root.querySelector<HTMLInputElement>('[data-cash-denomination="200"]')!;
    field.value = typed;
    onInput(shell, { target: field } as unknown as Event);
    expect(h.ctx.vars.cashCloseDenominations["200"]).toBe(count);
    expect(text(root, '[data-denomination-amount="200"]')).toBe(amount);
    expect(text(root, "[data-cash-counted-total]")).toBe(amount);
    expect(text(root, "[data-cash-difference]")).toBe(difference);
    expect(root.querySelector("[data-cash-difference]")!.className).toBe(sign);
  });

  it("the count that meets the expected cash shows no difference, and step 2 shows the expected online totals", () => {
    const h = cashHarness({ list: list(session({ online_totals: { card: 120, upi: 30 } })) });
    startCashSessionClose(h.ctx, heldCurrent(h));
    h.ctx.vars.cashCloseDenominations = { "200": 1, "10": 1 };
    let root = mount(renderCashCloseModal(h.ctx));
    expect([text(root, "[data-cash-difference]"), root.querySelector("[data-cash-difference]")!.className]).toEqual(["₹0.00", ""]);
    expect([...root.querySelectorAll(".cash-denomination-row:not(.cash-denomination-row--head) span:first-child")].map((e) => e.textContent)).toEqual([
      "Rs. 500", "Rs. 200", "Rs. 100", "Rs. 50", "Rs. 10",
    ]);
    h.ctx.vars.cashCloseStep = 2;
    root = mount(renderCashCloseModal(h.ctx));
    expect(root.querySelector<HTMLInputElement>("#cash-closing-card")!.value).toBe("120");
    expect(text(root, ".cash-online-row__title small")).toBe("Expected ₹120.00");
  });
});

function heldCurrent(h: ReturnType<typeof cashHarness>) {
  return (h.ctx.vars.cashSessionState as ReturnType<typeof list>).current;
}

describe("a session's pages", () => {
  it("an answer that arrives after another session was selected is dropped", async () => {
    const h = cashHarness({ list: list(session(), [session(), session({ id: 602, session_no: "CS-101-602", status: "closed" })]) });
    selectCashSession(h.ctx, 601);
    h.hold.add("loadCashSessionInvoices");
    const loading = loadSessionInvoicePage(h.ctx, false);
    expect(h.ctx.vars.cashSessionInvoicesLoading).toBe(true);
    selectCashSession(h.ctx, 602);
    h.held[0].release({ items: [{ invoice_no: "IND1/1" }], page: 1, has_more: true });
    await loading;
    expect([h.ctx.vars.cashSessionInvoices, h.ctx.vars.cashSessionInvoicesPage, h.ctx.vars.cashSessionInvoicesLoading]).toEqual([[], 0, false]);
    h.hold.clear();
    h.answers.loadCashSessionInvoices = (_s: unknown, id: unknown, page: unknown) => ({ items: [{ invoice_no: `for ${id} p${page}` }], page, has_more: false });
    await loadSessionInvoicePage(h.ctx, false);
    await loadSessionInvoicePage(h.ctx, false);
    expect(h.ctx.vars.cashSessionInvoices).toEqual([{ invoice_no: "for 602 p1" }]);
  });
});

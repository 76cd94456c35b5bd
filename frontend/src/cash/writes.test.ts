import { beforeEach, describe, expect, it, vi } from "vitest";
import { heldList } from "./model";
import { refreshCashSessions } from "./refresh";
import { cashHarness, lastToast, list, NOW, refusal, sentOf, session, YESTERDAY, type CashHarness } from "./testing/harness";
import {
  MSG_ONLINE_TOTALS,
  MSG_OPENING_AMOUNT,
  startCashSessionClose,
  submitCashMovement,
  submitCashSessionClose,
  submitOpenCashSession,
} from "./writes";

// Failed requests are logged; the tests read what the cashier sees instead.
beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));

const bodyOf = (h: CashHarness, method: Parameters<typeof sentOf>[1], n = 0) => sentOf(h, method)[n]?.args[1];
const keyOf = (h: CashHarness, method: Parameters<typeof sentOf>[1], n = 0) => sentOf(h, method)[n]?.args[2];

function withOpenSession(): CashHarness {
  const h = cashHarness({ list: list(session()) });
  h.ctx.vars.selectedCashSessionId = 601;
  return h;
}

function closing(h: CashHarness, fields: Record<string, string> = {}): void {
  startCashSessionClose(h.ctx, session());
  h.ctx.vars.cashCloseDenominations = { "200": 1, "10": 1 };
  h.ctx.vars.cashCloseStep = 2;
  Object.assign(h.fields, { "cash-closing-card": "0", "cash-closing-upi": "0", "cash-session-closing-note": "" }, fields);
}

describe("what the writes send", () => {
  it.each([
    [{ "cash-session-opening": "-5", "cash-session-opening-note": "" }, { opening_cash: 0, opening_note: null }],
    [{ "cash-session-opening": "", "cash-session-opening-note": " float " }, { opening_cash: 0, opening_note: " float " }],
    [{ "cash-session-opening": "100.456" }, { opening_cash: 100.46, opening_note: null }],
  ])("opening %j sends %j", async (fields, body) => {
    const h = cashHarness({ list: list(null) });
    h.server.list = list(session());
    Object.assign(h.fields, fields);
    await submitOpenCashSession(h.ctx);
    expect(bodyOf(h, "openCashSession")).toEqual(body);
    expect(keyOf(h, "openCashSession")).toBe("key-1");
    expect(lastToast(h)).toBe("Cash session opened. Continue your invoice.");
    expect(h.workspaces).toEqual(["sales"]);
  });

  it("an opening that is not a number is refused", async () => {
    const h = cashHarness({ list: list(null) });
    h.fields["cash-session-opening"] = "1e999";
    await submitOpenCashSession(h.ctx);
    expect([h.sent, lastToast(h)]).toEqual([[], MSG_OPENING_AMOUNT]);
  });

  it.each([
    ["0", "Float"],
    ["-5", "Float"],
    ["abc", "Float"],
    ["0.004", "Float"],
    ["50", "   "],
  ])("a movement of %j with reason %j is refused before any request", async (amount, note) => {
    const h = withOpenSession();
    Object.assign(h.fields, { "cash-movement-amount": amount, "cash-movement-note": note });
    await submitCashMovement(h.ctx, "in");
    expect([h.sent, lastToast(h)]).toEqual([[], "Enter an amount and reason."]);
  });

  it("a movement names its session, runs once for a double click and empties its fields", async () => {
    const h = withOpenSession();
    Object.assign(h.fields, { "cash-movement-amount": "50.005", "cash-movement-note": " Float " });
    await Promise.all([submitCashMovement(h.ctx, "out"), submitCashMovement(h.ctx, "out")]);
    expect(sentOf(h, "addCashMovement")).toHaveLength(1);
    expect(bodyOf(h, "addCashMovement")).toEqual({ session_id: 601, type: "out", amount: 50.01, note: "Float" });
    expect(lastToast(h)).toBe("Cash out recorded.");
    expect(h.cleared).toEqual([["cash-movement-amount", "cash-movement-note", "cash-movement-panel-601"]]);
    expect(h.ctx.vars.cashSessionBusy).toBe(false);
  });

  it("a write that got no answer is retried under the same key; an answer ends the key", async () => {
    const h = withOpenSession();
    Object.assign(h.fields, { "cash-movement-amount": "50", "cash-movement-note": "Float" });
    h.answers.addCashMovement = new TypeError("Failed to fetch");
    await submitCashMovement(h.ctx, "in");
    expect(lastToast(h)).toBe("Unable to record movement.");
    h.answers.addCashMovement = refusal("Open a cash session first.");
    await submitCashMovement(h.ctx, "in");
    expect(lastToast(h)).toBe("Open a cash session first.");
    delete h.answers.addCashMovement;
    await submitCashMovement(h.ctx, "in");
    await submitCashMovement(h.ctx, "in");
    expect(sentOf(h, "addCashMovement").map((s) => s.args[2])).toEqual(["key-1", "key-1", "key-2", "key-3"]);
  });

  it("a close sends the count, card below zero as 0, and a blank note as null", async () => {
    const h = withOpenSession();
    closing(h, { "cash-closing-card": "-20", "cash-closing-upi": "" });
    h.server.list = list(null, [session({ status: "closed", counted_closing_cash: 210 })]);
    h.answers.closeCashSession = session({ status: "closed", counted_closing_cash: 210 });
    await submitCashSessionClose(h.ctx);
    expect(bodyOf(h, "closeCashSession")).toEqual({
      session_id: 601,
      denominations: { "500": 0, "200": 1, "100": 0, "50": 0, "10": 1 },
      online_totals: { card: 0, upi: 0 },
      closing_note: null,
    });
    expect([h.ctx.vars.cashCloseOpen, lastToast(h), heldList(h.ctx.vars)?.current]).toEqual([false, "Cash session closed.", null]);
    expect(heldList(h.ctx.vars)?.sessions[0].status).toBe("closed");
  });

  it.each([
    ["card not a number", { "cash-closing-card": "1e999" }, null, MSG_ONLINE_TOTALS],
    ["a server refusal", {}, refusal("This cash session is no longer open on this register. Refresh the cash sessions and try again.", 409), "This cash session is no longer open on this register. Refresh the cash sessions and try again."],
    ["no answer", {}, new TypeError("Failed to fetch"), "Unable to close cash session."],
  ])("a close refused for %s keeps the dialog open with the sentence", async (_, fields, answer, message) => {
    const h = withOpenSession();
    closing(h, fields);
    if (answer) h.answers.closeCashSession = answer;
    await submitCashSessionClose(h.ctx);
    expect([h.ctx.vars.cashCloseOpen, h.ctx.vars.cashCloseError, lastToast(h), h.ctx.vars.cashSessionBusy]).toEqual([true, message, message, false]);
  });

  it("a close waits for the register's pending bills and refuses while any remain, saying how many", async () => {
    const h = withOpenSession();
    closing(h);
    h.pending.count = 2;
    await submitCashSessionClose(h.ctx);
    const refusalText = "2 bills of this register are still waiting to upload. Sync them before closing the cash session.";
    expect([sentOf(h, "closeCashSession"), h.ctx.vars.cashCloseOpen, h.ctx.vars.cashCloseError]).toEqual([[], true, refusalText]);
    h.pending.count = 1;
    await submitCashSessionClose(h.ctx);
    expect(h.ctx.vars.cashCloseError).toBe("1 bill of this register is still waiting to upload. Sync it before closing the cash session.");
    h.pending.count = 0;
    await submitCashSessionClose(h.ctx);
    expect([h.pending.uploads, sentOf(h, "closeCashSession").length, h.ctx.vars.cashCloseOpen]).toEqual([3, 1, false]);
  });

  it("closing yesterday's session leads to today's opening form", async () => {
    const h = cashHarness({ list: list(session({ session_date: YESTERDAY })) });
    h.ctx.vars.selectedCashSessionId = 601;
    closing(h);
    h.server.list = list(null, [session({ session_date: YESTERDAY, status: "closed" })]);
    await submitCashSessionClose(h.ctx);
    expect([h.ctx.vars.cashSessionFilterDate, h.ctx.vars.selectedCashSessionId]).toEqual(["2025-06-15", null]);
  });

  it("offline nothing is sent: open and movement say why, a close does nothing", async () => {
    const h = cashHarness({ list: list(session()), connection: "offline" });
    Object.assign(h.fields, { "cash-movement-amount": "5", "cash-movement-note": "x" });
    await submitOpenCashSession(h.ctx);
    await submitCashMovement(h.ctx, "in");
    closing(h);
    await submitCashSessionClose(h.ctx);
    expect(h.sent).toEqual([]);
    expect(h.toasts.map((t) => t.text)).toEqual(["Connect to the server to open a new cash session.", "Connect to record cash movement."]);
  });
});

describe("a list request racing a write", () => {
  it("an answer begun before the close never replaces the list the close left, nor counts as fresh", async () => {
    const h = withOpenSession();
    h.hold.add("loadCashSessions");
    const early = refreshCashSessions(h.ctx);
    closing(h);
    const closed = session({ status: "closed", counted_closing_cash: 210 });
    h.answers.closeCashSession = closed;
    const close = submitCashSessionClose(h.ctx);
    await new Promise((r) => setTimeout(r, 0));
    expect(sentOf(h, "closeCashSession")).toHaveLength(1);
    // The early request answers with the session still open.
    h.held[0].release(list(session()));
    await early;
    await new Promise((r) => setTimeout(r, 0));
    expect(heldList(h.ctx.vars)?.current).toBeNull();
    expect(h.ctx.vars.cashSessionsLoadedAt).toBe(0);
    // The close asked again after it; that answer is the one shown.
    expect(sentOf(h, "loadCashSessions")).toHaveLength(2);
    h.held[1].release(list(null, [closed]));
    await close;
    expect(heldList(h.ctx.vars)?.sessions[0].status).toBe("closed");
    expect(h.ctx.vars.cashSessionsLoadedAt).toBe(NOW.getTime());
  });
});

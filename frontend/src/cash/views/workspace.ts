// The "cash-sessions" workspace: the day's sessions on the left, opening,
// the shown session's figures, invoices, payments and cash activity.
import { formatDateTime, formatDisplayDate } from "../../state/dates";
import { isOfflineConnection } from "../../state/display";
import { html, type SafeHtml } from "../../state/html";
import { formatMoney } from "../../state/money";
import type { CashSessionTab } from "../../state/types";
import type { CashContext } from "../context";
import { heldList, isOpen, isStaleOpenSession, movementPanelId } from "../model";
import { selectCashSession } from "../selection";
import type { CashSession, CashSessionInvoiceItem, CashSessionList, CashSessionPaymentItem } from "../types";
import { amountOf, clockTime, signClass } from "./format";

function noList(ctx: CashContext): SafeHtml {
  const { vars, state } = ctx;
  const offline = isOfflineConnection(state.connection);
  const loading = vars.cashSessionsRefresh !== null;
  const text = offline
    ? "Reconnect to load cash sessions."
    : loading
      ? "Loading cash sessions..."
      : "Cash sessions could not be loaded. Please try again.";
  return html`<section class="cash-web-shell cash-web-shell--empty">
    <div class="cash-web-message">
      <p>${text}</p>
      ${!offline && !loading ? html`<button type="button" class="pos-primary-button" data-cash-action="refresh-cash-sessions">Retry</button>` : ""}
    </div>
  </section>`;
}

const badge = (s: CashSession): SafeHtml =>
  isOpen(s)
    ? html`<span class="cash-session-badge cash-session-badge--open">In Progress</span>`
    : html`<span class="cash-session-badge cash-session-badge--closed">Closed</span>`;

function sidebarAmount(s: CashSession): number {
  if (isOpen(s)) return s.opening_cash;
  return s.counted_closing_cash ?? s.opening_cash;
}

function sidebar(ctx: CashContext, list: CashSessionList, day: CashSession[], shown: CashSession | null, stale: boolean): SafeHtml {
  const { vars, state } = ctx;
  const primary = list.current
    ? stale
      ? html`<button type="button" class="pos-primary-button" data-cash-action="close-previous-cash-session">Count &amp; Close Previous Session</button>`
      : html`<button type="button" class="pos-primary-button" data-cash-action="resume-cash-session">Resume Open Session</button>`
    : html`<button type="button" class="pos-primary-button" data-cash-action="focus-open-cash-session">Open Session</button>`;
  const rows = day.map((s) => {
    const closedAt = !isOpen(s) && s.closed_at ? ` - ${clockTime(s.closed_at)}` : "";
    return html`<button type="button" class="cash-web-session${shown?.id === s.id ? " is-active" : ""}" data-cash-action="select-cash-session" data-session-id="${s.id}">
      <span class="cash-web-session__main">
        <strong>${s.session_no}</strong>
        <span>${s.user_name || "System"}</span>
        <small>${formatDateTime(s.opened_at)}${closedAt}</small>
      </span>
      <span class="cash-web-session__side"><strong>${formatMoney(sidebarAmount(s))}</strong>${badge(s)}</span>
    </button>`;
  });
  return html`<aside class="cash-web-sidebar">
    <div class="cash-web-sidebar__head">
      <h2>Sessions</h2>
      <p>Daily drawer sessions for ${state.storeName}</p>
      ${primary}
    </div>
    <label class="cash-web-filter"><span>Filter by date</span><input type="date" data-cash-session-filter="true" value="${vars.cashSessionFilterDate}" /></label>
    <div class="cash-web-list">
      ${rows.length ? rows : html`<p class="cash-web-empty">No cash sessions found for the selected date.</p>`}
    </div>
  </aside>`;
}

function openForm(ctx: CashContext): SafeHtml {
  const busy = ctx.vars.cashSessionBusy;
  return html`<section class="cash-session-open">
    <h2>Open Cash Session</h2>
    <p>Count and enter the cash available in the drawer before billing.</p>
    <div class="cash-session-grid">
      <label class="cash-session-field"><span>Opening Cash</span><input type="number" min="0" step="0.01" value="0" id="cash-session-opening" /></label>
      <label class="cash-session-field"><span>Opening Note</span><input type="text" id="cash-session-opening-note" placeholder="Reason if different from previous closing" /></label>
    </div>
    <button type="button" class="pos-primary-button" data-cash-action="open-cash-session"${busy ? html` disabled` : ""}>Open Session</button>
  </section>`;
}

const row = (label: string, value: string, strong = false, extra = ""): SafeHtml =>
  html`<div class="cash-session-row${strong ? " is-strong" : ""}${extra ? ` ${extra}` : ""}"><span>${label}</span><strong>${value}</strong></div>`;

function overview(s: CashSession): SafeHtml {
  const m = s.metrics ?? {};
  const open = isOpen(s);
  const discrepancy = open ? 0 : amountOf(s.discrepancy_amount);
  const discrepancyNote = open
    ? "Session still open"
    : discrepancy === 0
      ? "Drawer matched exactly"
      : discrepancy < 0
        ? "Shortage amount"
        : "Excess amount";
  const marked = !open && discrepancy !== 0;
  const closedRows = open
    ? ""
    : html`<div class="cash-session-row"><span>Closing denominations</span><button type="button" class="pos-outline-button is-small" data-cash-action="view-saved-denominations" data-session-id="${s.id}">View details</button></div>
        ${row("Card actual checked", formatMoney(amountOf(s.online_totals?.card)))}
        ${row("UPI actual checked", formatMoney(amountOf(s.online_totals?.upi)))}
        ${row("Discrepancy", formatMoney(discrepancy), true, marked ? "is-danger" : "")}`;
  const payments = s.payment_summary.length
    ? s.payment_summary.map((p) => row(p.label, formatMoney(p.amount)))
    : html`<p class="cash-web-empty">No payments recorded in this session.</p>`;
  return html`<div class="cash-session-stats">
      <article class="cash-session-stat"><span>Total Sales</span><strong>${formatMoney(amountOf(m.total_sales))}</strong><small>${amountOf(m.invoice_count)} invoices</small></article>
      <article class="cash-session-stat"><span>Cash Sales</span><strong>${formatMoney(amountOf(m.cash_sales))}</strong><small>Expected drawer inflow</small></article>
      <article class="cash-session-stat"><span>Cash In / Out</span><strong>In ${formatMoney(amountOf(m.cash_in))}</strong><small>Out ${formatMoney(amountOf(m.cash_out))}</small></article>
      <article class="cash-session-stat${marked ? " has-discrepancy" : ""}" data-cash-discrepancy><span>Discrepancy</span><strong>${formatMoney(Math.abs(discrepancy))}</strong><small>${discrepancyNote}</small></article>
    </div>
    <div class="cash-session-detail-columns">
      <section class="cash-session-panel">
        <h3>Cash Drawer Summary</h3>
        ${row("Amount counted at the start", formatMoney(s.opening_cash))}
        ${row("Cash sales", formatMoney(amountOf(m.cash_sales)))}
        ${row("Cash in", formatMoney(amountOf(m.cash_in)))}
        ${row("Cash out", formatMoney(amountOf(m.cash_out)))}
        ${row("Expected amount in cash drawer", formatMoney(amountOf(m.expected_cash)), true)}
        ${row("Counted amount in cash drawer", s.counted_closing_cash === null ? "-" : formatMoney(s.counted_closing_cash), true)}
        ${closedRows}
      </section>
      <section class="cash-session-panel">
        <h3>Payment Summary</h3>
        ${payments}
        ${row("Total Sales", formatMoney(amountOf(m.total_sales)), true)}
      </section>
    </div>`;
}

function table(headings: readonly string[], rows: SafeHtml[], empty: string, error: string, more: SafeHtml | ""): SafeHtml {
  const span = headings.length;
  return html`<table class="cash-session-table">
      <thead><tr>${headings.map((h) => html`<th>${h}</th>`)}</tr></thead>
      <tbody>
        ${rows.length ? rows : html`<tr><td colspan="${span}" class="cash-web-empty">${empty}</td></tr>`}
        ${error ? html`<tr><td colspan="${span}" class="cash-session-table__error">${error}</td></tr>` : ""}
      </tbody>
    </table>${more}`;
}

function moreButton(hasMore: boolean, loading: boolean, action: string, label: string): SafeHtml | "" {
  if (!hasMore) return "";
  return html`<button type="button" class="pos-outline-button cash-session-more" data-cash-action="${action}"${loading ? html` disabled` : ""}>${label}</button>`;
}

function invoices(ctx: CashContext): SafeHtml {
  const v = ctx.vars;
  const rows = (v.cashSessionInvoices as CashSessionInvoiceItem[]).map((i) => {
    const due = amountOf(i.balance_amount) > 0 ? ` · Due ${formatMoney(amountOf(i.balance_amount))}` : "";
    return html`<tr>
      <td><strong>${i.invoice_no}</strong><small>${formatDateTime(i.posted_at)}</small></td>
      <td>${i.customer_name}</td>
      <td>${i.payment_mode}<small>Current paid ${formatMoney(amountOf(i.paid_amount))}${due}</small></td>
      <td class="is-amount">${formatMoney(amountOf(i.total))}</td>
    </tr>`;
  });
  const more = moreButton(v.cashSessionInvoicesHasMore, v.cashSessionInvoicesLoading, "load-more-cash-invoices", "Load more invoices");
  const empty = v.cashSessionInvoicesLoading ? "Loading invoices..." : "No posted invoices belong to this session.";
  return table(["Invoice / Time", "Customer", "Payment", "Total"], rows, empty, v.cashSessionInvoicesError, more);
}

function payments(ctx: CashContext): SafeHtml {
  const v = ctx.vars;
  const rows = (v.cashSessionPayments as CashSessionPaymentItem[]).map(
    (p) => html`<tr>
      <td><strong>${p.invoice_no}</strong><small>${formatDateTime(p.received_at)}</small></td>
      <td>${p.payment_mode}</td>
      <td>${p.source}</td>
      <td class="is-amount">${formatMoney(amountOf(p.amount))}</td>
    </tr>`,
  );
  const more = moreButton(v.cashSessionPaymentsHasMore, v.cashSessionPaymentsLoading, "load-more-cash-payments", "Load more payments");
  const empty = v.cashSessionPaymentsLoading ? "Loading payments..." : "No payments were received during this session.";
  return table(["Invoice / Received", "Payment Mode", "Source", "Amount"], rows, empty, v.cashSessionPaymentsError, more);
}

function activity(s: CashSession): SafeHtml {
  if (!s.movements.length) return html`<p class="cash-web-empty">No cash activity recorded.</p>`;
  return html`<div class="cash-session-activity">
    <div class="cash-session-activity-row cash-session-activity-row--head"><span>Time / Type</span><span>Note</span><span>Recorded By</span><span>Amount</span></div>
    ${s.movements.map(
      (m) => html`<div class="cash-session-activity-row">
        <span><strong>${m.type === "in" ? "Cash In" : "Cash Out"}</strong><small>${formatDateTime(m.created_at)}</small></span>
        <span>${m.note || "-"}</span>
        <span>${s.user_name || "System"}</span>
        <strong class="${m.type === "in" ? "is-in" : "is-out"}">${m.type === "in" ? "+" : "-"}${formatMoney(m.amount)}</strong>
      </div>`,
    )}
  </div>`;
}

const tabLabels: ReadonlyArray<[CashSessionTab, string]> = [
  ["overview", "Overview"],
  ["invoices", "Invoices"],
  ["payments", "Payments Received"],
  ["cash_activity", "Cash Activity"],
  ["change_history", "Change History"],
];

function tabContent(ctx: CashContext, s: CashSession): SafeHtml {
  switch (ctx.vars.cashSessionTab) {
    case "invoices":
      return invoices(ctx);
    case "payments":
      return payments(ctx);
    case "cash_activity":
      return activity(s);
    case "change_history":
      return html`<p class="cash-web-empty">Session change history is maintained in the web application.</p>`;
    default:
      return overview(s);
  }
}

function movementPanel(ctx: CashContext, s: CashSession): SafeHtml {
  const busy = ctx.vars.cashSessionBusy ? html` disabled` : "";
  // Opened without a render; the shell keeps it open across renders until the movement is recorded.
  return html`<section class="cash-session-movement" id="${movementPanelId(s.id)}" data-page-reveal="true" data-cash-movement-panel hidden>
    <h3>Cash In / Out</h3>
    <div class="cash-session-grid">
      <label class="cash-session-field"><span>Amount</span><input type="number" min="0" step="0.01" id="cash-movement-amount" /></label>
      <label class="cash-session-field"><span>Reason</span><input type="text" id="cash-movement-note" /></label>
    </div>
    <div class="cash-session-actions">
      <button type="button" class="pos-primary-button" data-cash-action="cash-in"${busy}>Cash In</button>
      <button type="button" class="pos-outline-button" data-cash-action="cash-out"${busy}>Cash Out</button>
    </div>
  </section>`;
}

function detail(ctx: CashContext, s: CashSession): SafeHtml {
  const open = isOpen(s);
  const when = open ? formatDateTime(s.opened_at) : `${formatDateTime(s.opened_at)} | Closed on ${formatDateTime(s.closed_at)}`;
  return html`<section class="cash-session-detail">
    <header class="cash-session-detail__head">
      <div>
        <h2>${s.session_no} ${badge(s)}</h2>
        <p>${when}</p>
      </div>
      <div class="cash-session-actions">
        ${open ? html`<button type="button" class="pos-outline-button" data-cash-action="show-cash-movement">Cash In / Out</button>` : ""}
        ${open ? html`<button type="button" class="pos-primary-button" data-cash-action="show-cash-close"${ctx.vars.cashSessionBusy ? html` disabled` : ""}>Close Session</button>` : ""}
        <button type="button" class="pos-outline-button" data-cash-action="refresh-cash-sessions">Refresh</button>
      </div>
    </header>
    <nav class="cash-session-tabs" role="tablist">
      ${tabLabels.map(
        ([tab, label]) =>
          html`<button type="button" role="tab" class="cash-session-tab${ctx.vars.cashSessionTab === tab ? " is-active" : ""}" aria-selected="${ctx.vars.cashSessionTab === tab ? "true" : "false"}" data-cash-action="cash-session-detail-tab" data-tab="${tab}">${label}</button>`,
      )}
    </nav>
    <div class="cash-session-tab-body">${tabContent(ctx, s)}</div>
    ${open ? movementPanel(ctx, s) : ""}
  </section>`;
}

/** The session the workspace shows for the filter date; adopting it as the selection starts its lists afresh. */
export function shownCashSession(ctx: CashContext, list: CashSessionList, day: CashSession[]): CashSession | null {
  const { vars } = ctx;
  const filter = vars.cashSessionFilterDate;
  const shown =
    day.find((s) => s.id === vars.selectedCashSessionId) ??
    (list.current && list.current.session_date === filter ? list.current : undefined) ??
    day[0] ??
    null;
  if (shown && shown.id !== vars.selectedCashSessionId) selectCashSession(ctx, shown.id);
  return shown;
}

export function renderCashSessionsWorkspace(ctx: CashContext): SafeHtml {
  const list = heldList(ctx.vars);
  if (!list) return noList(ctx);
  const { vars, hooks } = ctx;
  const filter = vars.cashSessionFilterDate;
  const day = list.sessions.filter((s) => s.session_date === filter);
  if (list.current && list.current.session_date === filter && !day.some((s) => s.id === list.current?.id)) day.unshift(list.current);
  const stale = isStaleOpenSession(vars, hooks.now());
  const shown = shownCashSession(ctx, list, day);
  const top = stale
    ? html`<div class="cash-session-alert" role="status">The open session is dated ${formatDisplayDate(list.current?.session_date)}. Count and close it, then open today's session before billing.</div>`
    : list.current
      ? ""
      : openForm(ctx);
  return html`<section class="cash-web-shell">
    ${sidebar(ctx, list, day, shown, stale)}
    <div class="cash-web-main">
      ${top}
      ${shown ? detail(ctx, shown) : top ? "" : html`<p class="cash-web-empty">Select a session from the left.</p>`}
    </div>
  </section>`;
}

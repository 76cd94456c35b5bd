// The two-step close of a session (count by denomination, then card and UPI)
// and the dialog with a closed session's saved count.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney, roundMoney } from "../../state/money";
import type { CashContext } from "../context";
import { denominationTotal, heldList, selectedCashSession } from "../model";
import type { CashSession } from "../types";
import { amountOf, denominationLabel, signClass } from "./format";

function dialog(title: string, closeAction: string, body: SafeHtml, footer: SafeHtml, error = ""): SafeHtml {
  return html`<div class="cash-modal-backdrop">
    <section class="cash-modal" role="dialog" aria-modal="true" aria-labelledby="cash-modal-title">
      <header class="cash-modal__header">
        <h2 id="cash-modal-title">${title}</h2>
        <button type="button" class="cash-modal__close" aria-label="Close" data-cash-action="${closeAction}">×</button>
      </header>
      ${error ? html`<p class="cash-modal__error" role="alert">${error}</p>` : ""}
      <div class="cash-modal__body">${body}</div>
      <footer class="cash-modal__footer">${footer}</footer>
    </section>
  </div>`;
}

function steps(step: number): SafeHtml {
  return html`<div class="cash-steps">
    <span class="cash-steps__step${step === 1 ? " is-active" : ""}">1. Denominations</span>
    <span class="cash-steps__step${step === 2 ? " is-active" : ""}">2. Online Totals</span>
  </div>`;
}

const denominationHead = html`<div class="cash-denomination-row cash-denomination-row--head"><span>Denomination</span><span>Quantity</span><span>Amount</span></div>`;

function countStep(ctx: CashContext, s: CashSession): SafeHtml {
  const { vars } = ctx;
  const expected = amountOf(s.metrics?.expected_cash);
  const counted = denominationTotal(vars, vars.cashCloseDenominations);
  const difference = roundMoney(counted - expected);
  const rows = (heldList(vars)?.denominations ?? []).map((value) => {
    const count = Math.max(0, Math.floor(Number(vars.cashCloseDenominations[String(value)]) || 0));
    return html`<div class="cash-denomination-row">
      <span>${denominationLabel(value)}</span>
      <input type="number" min="0" step="1" inputmode="numeric" aria-label="${denominationLabel(value)} quantity" data-cash-denomination="${String(value)}" value="${count}" />
      <span data-denomination-amount="${String(value)}">${formatMoney(value * count)}</span>
    </div>`;
  });
  return html`${steps(1)}
    <div class="cash-denomination-expected"><span>Expected amount in cash drawer</span><strong>${formatMoney(expected)}</strong></div>
    <div class="cash-denomination-grid">${denominationHead}${rows}</div>
    <div class="cash-denomination-total"><span>Amount in cash drawer</span><strong data-cash-counted-total>${formatMoney(counted)}</strong></div>
    <div class="cash-denomination-total"><span>Difference against expected cash</span><strong data-cash-difference class="${signClass(difference)}">${formatMoney(difference)}</strong></div>`;
}

function onlineRow(label: string, id: string, expected: number, entered: number): SafeHtml {
  const difference = roundMoney(entered - expected);
  return html`<div class="cash-online-row">
    <div class="cash-online-row__title"><strong>${label}</strong><small>Expected ${formatMoney(expected)}</small></div>
    <input type="number" min="0" step="0.01" id="${id}" aria-label="${label} total" value="${entered}" />
    <small class="cash-online-row__difference${difference !== 0 ? " is-warning" : ""}">Difference ${formatMoney(difference)}</small>
  </div>`;
}

function onlineStep(ctx: CashContext, s: CashSession): SafeHtml {
  const { vars } = ctx;
  const held = vars.cashCloseOnlineTotals;
  return html`${steps(2)}
    <p class="cash-modal__hint">Enter the actual card and UPI totals verified for this session.</p>
    ${onlineRow("CARD", "cash-closing-card", amountOf(s.online_totals?.card), held.card)}
    ${onlineRow("UPI", "cash-closing-upi", amountOf(s.online_totals?.upi), held.upi)}
    <label class="cash-online-note"><span>Closing note</span><textarea id="cash-session-closing-note" rows="3" placeholder="Optional reconciliation note">${vars.cashCloseNote}</textarea></label>`;
}

function savedCounts(ctx: CashContext, s: CashSession): SafeHtml {
  const saved = s.closing_denominations ?? {};
  const rows = (heldList(ctx.vars)?.denominations ?? []).map((value) => {
    const count = Math.max(0, Math.floor(Number(saved[String(value)]) || 0));
    return html`<div class="cash-denomination-row"><span>${denominationLabel(value)}</span><span>${count}</span><span>${formatMoney(value * count)}</span></div>`;
  });
  return html`<div class="cash-denomination-grid">${denominationHead}${rows}</div>
    <div class="cash-denomination-total"><span>Amount in cash drawer</span><strong>${formatMoney(denominationTotal(ctx.vars, saved))}</strong></div>`;
}

/** The saved count when it is open, else the close dialog when it is open, else nothing. */
export function renderCashCloseModal(ctx: CashContext): SafeHtml {
  const { vars } = ctx;
  const session = selectedCashSession(vars);
  if (!session) return emptyHtml;
  if (vars.savedDenominationsOpen) {
    return dialog(
      "Saved Closing Denominations",
      "close-saved-denominations",
      savedCounts(ctx, session),
      html`<button type="button" class="pos-primary-button" data-cash-action="close-saved-denominations">Close</button>`,
    );
  }
  if (!vars.cashCloseOpen) return emptyHtml;
  const busy = vars.cashSessionBusy ? html` disabled` : "";
  if (vars.cashCloseStep === 2) {
    return dialog(
      "Counted Closing Cash",
      "close-cash-modal",
      onlineStep(ctx, session),
      html`<button type="button" class="pos-outline-button" data-cash-action="cash-close-back">Back</button>
        <button type="button" class="pos-primary-button" data-cash-action="close-cash-session"${busy}>Close Session</button>`,
      vars.cashCloseError,
    );
  }
  return dialog(
    "Counted Closing Cash",
    "close-cash-modal",
    countStep(ctx, session),
    html`<button type="button" class="pos-outline-button" data-cash-action="close-cash-modal">Cancel</button>
      <button type="button" class="pos-primary-button" data-cash-action="cash-close-next">Next</button>`,
    vars.cashCloseError,
  );
}

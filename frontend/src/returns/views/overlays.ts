// Over the billing screen: exchange credit that waits for a bill, and the
// question before a bill with exchange credit is cleared or closed.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatMoney } from "../../state/money";
import type { ReturnsViewContext } from "./context";

function pendingCard(ctx: ReturnsViewContext): SafeHtml {
  const pending = ctx.offeredPendingExchanges();
  if (pending.length === 0) return emptyHtml;
  return html`<aside class="exchange-pending" aria-live="polite">
    <h4 class="exchange-pending__title">Exchange credit waiting for a bill</h4>
    ${pending.map(
      (p) => html`<div class="exchange-pending__item">
        <p><strong>${formatMoney(p.context.creditAmount)}</strong> from ${p.context.salesReturnNo} (invoice ${p.context.sourceInvoiceNo})</p>
        <div class="exchange-pending__actions">
          <button type="button" class="pos-primary-button" data-action="open-pending-exchange" data-return-id="${p.context.salesReturnId}">Open Exchange Bill</button>
          <button type="button" class="pos-outline-button" data-action="drop-pending-exchange" data-return-id="${p.context.salesReturnId}">Dismiss</button>
        </div>
      </div>`,
    )}
  </aside>`;
}

function confirmDialog(ctx: ReturnsViewContext): SafeHtml {
  const ask = ctx.memory.discardConfirm;
  if (!ask || ask.scope !== ctx.vars.operationalScope) return emptyHtml;
  const context =
    ask.kind === "pending"
      ? ctx.offeredPendingExchanges().find((p) => p.context.salesReturnId === ask.returnId)?.context ?? null
      : ctx.carriedCredit(ask.tabId);
  if (!context) return emptyHtml;
  const label = ctx.state.tabs.find((tab) => tab.id === ask.tabId)?.label ?? "This bill";
  const what = ask.kind === "clear" ? "Clear Bill" : ask.kind === "close" ? "Close Bill" : "Stop Offering";
  const text =
    ask.kind === "pending"
      ? `The exchange credit of ${formatMoney(context.creditAmount)} from ${context.salesReturnNo} will no longer be offered on this register. The return stays recorded on the server.`
      : `${label} carries exchange credit of ${formatMoney(context.creditAmount)} from ${context.salesReturnNo}. ${ask.kind === "clear" ? "Clearing" : "Closing"} it drops the credit from this register; the return stays recorded on the server.`;
  return html`<div class="cash-modal-backdrop">
    <section class="cash-modal exchange-discard" role="dialog" aria-modal="true" aria-labelledby="exchange-discard-title">
      <header class="cash-modal__header"><h2 id="exchange-discard-title">Exchange credit on this bill</h2></header>
      <p class="exchange-discard__text">${text}</p>
      <footer class="cash-modal__footer">
        <button type="button" class="pos-outline-button" data-action="cancel-exchange-discard" data-focus-key="exchange-discard-keep">Keep Bill</button>
        <button type="button" class="pos-primary-button is-danger" data-action="confirm-exchange-discard">${what}</button>
      </footer>
    </section>
  </div>`;
}

export function renderExchangeOverlays(ctx: ReturnsViewContext): SafeHtml {
  if (ctx.vars.workspace !== "sales") return emptyHtml;
  return html`${pendingCard(ctx)}${confirmDialog(ctx)}`;
}

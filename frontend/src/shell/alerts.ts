// The toast that shows one message for 3.2 seconds, and the alert feed behind
// the bell that keeps the last twelve.
import { emptyHtml, html, type SafeHtml } from "../state/html";
import type { AlertEntry, ShellContext, Toast, ToastTone } from "./context";

export const toastDurationMs = 3_200;
export const alertFeedLimit = 12;

function feed(ctx: ShellContext): AlertEntry[] {
  return ctx.vars.alertFeed as AlertEntry[];
}

export function recordAlert(ctx: ShellContext, text: string, tone: ToastTone): void {
  const entries = feed(ctx);
  const createdAt = ctx.now().toISOString();
  const newest = entries[0];
  if (newest && newest.text === text && newest.tone === tone) {
    newest.createdAt = createdAt;
    newest.unread = true;
    return;
  }
  entries.unshift({ id: ctx.newId(), text, tone, createdAt, unread: true });
  entries.length = Math.min(entries.length, alertFeedLimit);
}

/** Shown at the caller's next render; a new toast replaces the shown one and restarts the time. */
export function showToast(ctx: ShellContext, text: string, tone: ToastTone = "info"): void {
  const { vars } = ctx;
  if (vars.toastTimer !== null) clearTimeout(vars.toastTimer);
  recordAlert(ctx, text, tone);
  vars.toast = { text, tone } satisfies Toast;
  vars.toastTimer = setTimeout(() => {
    vars.toastTimer = null;
    vars.toast = null;
    ctx.render();
  }, toastDurationMs);
}

export function unreadAlertCount(ctx: ShellContext): number {
  return feed(ctx).filter((entry) => entry.unread).length;
}

export function markAlertsRead(ctx: ShellContext): void {
  for (const entry of feed(ctx)) entry.unread = false;
}

export function toggleAlertPanel(ctx: ShellContext): void {
  ctx.vars.alertPanelOpen = !ctx.vars.alertPanelOpen;
  ctx.vars.profileMenuOpen = false;
  if (ctx.vars.alertPanelOpen) markAlertsRead(ctx);
  ctx.render();
}

export function clearAlerts(ctx: ShellContext): void {
  ctx.vars.alertFeed = [];
  ctx.render();
}

export function alertTimeLabel(time: string): string {
  const date = new Date(time);
  if (Number.isNaN(date.getTime())) return "";
  return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

export function renderToast(ctx: ShellContext): SafeHtml {
  const toast = ctx.vars.toast as Toast | null;
  if (!toast) return emptyHtml;
  return html`<div class="pos-toast pos-toast--${toast.tone}" role="status" aria-live="polite"><span class="pos-toast__text">${toast.text}</span></div>`;
}

export function renderAlertPanel(ctx: ShellContext): SafeHtml {
  if (!ctx.vars.alertPanelOpen) return emptyHtml;
  const entries = feed(ctx);
  const body =
    entries.length === 0
      ? html`<p class="desktop-alert-empty">No recent alerts yet.</p>`
      : html`<ul class="desktop-alert-list">${entries.map(
          (entry) => html`<li class="desktop-alert-item desktop-alert-item--${entry.tone}">
            <span class="desktop-alert-item__text">${entry.text}</span>
            <time class="desktop-alert-item__time" datetime="${entry.createdAt}">${alertTimeLabel(entry.createdAt)}</time>
          </li>`,
        )}</ul>`;
  return html`<div class="desktop-alert-panel" role="dialog" aria-label="Recent alerts">
    <div class="desktop-alert-panel__header">
      <span class="desktop-alert-panel__title">Recent Alerts</span>
      ${entries.length > 0 ? html`<button type="button" class="desktop-alert-panel__clear" data-action="clear-alerts">Clear</button>` : emptyHtml}
    </div>
    ${body}
  </div>`;
}

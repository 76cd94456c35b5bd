// The fixed set of listeners, registered once in this order when the point
// of sale starts. The root is never replaced, so delegation survives renders.
import { forceSignOut } from "../tenant/flows";
import { dispatchAction } from "./actions";
import { dispatchCashAction } from "./cashActions";
import type { ShellContext } from "./context";
import { onChange, onInput } from "./inputs";
import { onNewBillShortcut, onOutsideShortcut, onRootKey, onTrapAndEscape } from "./keys";
import { flushLaterRender, hasLaterRender } from "./render";
import { startWindowDrag } from "./windowControls";

export const TENANT_SUSPENDED_EVENT = "talvex:tenant-access-suspended";
export const SESSION_REVOKED_EVENT = "talvex:desktop-session-revoked";
export const suspendedText = "This tenant is currently suspended.";

function closestIn(ctx: ShellContext, target: EventTarget | null, selector: string): HTMLElement | null {
  const el = target as Element | null;
  if (!el || typeof el.closest !== "function") return null;
  const found = el.closest<HTMLElement>(selector);
  return found && ctx.root.contains(found) ? found : null;
}

function eventMessage(event: Event): string {
  const detail = (event as CustomEvent<{ message?: unknown } | null>).detail;
  return detail && typeof detail.message === "string" ? detail.message.trim() : "";
}

export function onTenantSuspended(ctx: ShellContext, event: Event): void {
  const changed = ctx.state.connection !== "suspended";
  const message = eventMessage(event) || suspendedText;
  ctx.state.connection = "suspended";
  ctx.state.notice = message;
  ctx.session.rememberTenantSuspension(message);
  if (changed) ctx.showToast(message, "warning");
  if (ctx.vars.screenPhase === "ready") ctx.session.scheduleHeartbeat();
  ctx.render();
}

const menuShells = '[data-alert-shell="true"], [data-profile-shell="true"], [data-invoice-filter-shell="true"]';

function inMenuShell(target: EventTarget | null): boolean {
  const el = target as Element | null;
  return Boolean(el && typeof el.closest === "function" && el.closest(menuShells));
}

// The action listener may re-render before the menus are tested, and the
// render may remove the clicked element from its shell: where it was is noted
// as the click arrives.
const clickedInShell = new WeakMap<Event, boolean>();

function closeMenusOutsideShells(ctx: ShellContext, event: Event): void {
  const { vars } = ctx;
  if (!vars.alertPanelOpen && !vars.profileMenuOpen && !vars.invoiceFilterMenuOpen) return;
  if (clickedInShell.get(event) ?? inMenuShell(event.target)) return;
  vars.alertPanelOpen = false;
  vars.profileMenuOpen = false;
  vars.invoiceFilterMenuOpen = false;
  ctx.render();
}

/**
 * Cards a picker key left for after the frame are written before anything
 * can reach them: a click, a pointer, the wheel, a scroll, the focus moving,
 * or a key other than typing in the picker's search (Tab from there, too).
 */
function flushBeforeReach(ctx: ShellContext, event: Event): void {
  if (!hasLaterRender(ctx)) return;
  if (event.type === "keydown") {
    const target = event.target as Element | null;
    const typing = target?.getAttribute?.("data-picker-search-input") === "true" && (event as KeyboardEvent).key !== "Tab";
    if (typing) return;
  }
  flushLaterRender(ctx);
}

const reachingEvents = ["keydown", "pointerdown", "mousedown", "click", "focusin", "wheel", "touchstart", "scroll"];

export function registerListeners(ctx: ShellContext): void {
  const { root, win } = ctx;
  for (const type of reachingEvents) win.addEventListener(type, (event) => flushBeforeReach(ctx, event), { capture: true, passive: true });
  // 1 window drag, also from the sign-in screens' strip
  root.addEventListener("pointerdown", (event) => {
    if (event.button !== 0) return;
    if (!closestIn(ctx, event.target, '[data-desktop-window-drag-handle="true"]')) return;
    if (closestIn(ctx, event.target, '[data-desktop-window-drag-cancel="true"]')) return;
    void startWindowDrag(ctx);
  });
  // 2, 3 the tenant client's verdicts
  win.addEventListener(TENANT_SUSPENDED_EVENT, (event) => onTenantSuspended(ctx, event));
  win.addEventListener(SESSION_REVOKED_EVENT, (event) => void forceSignOut(ctx.flows, eventMessage(event)));
  // 4 cash-session date filter
  root.addEventListener("change", (event) => {
    const el = closestIn(ctx, event.target, "[data-cash-session-filter]") as HTMLInputElement | null;
    if (!el) return;
    ctx.vars.cashSessionFilterDate = el.value;
    void ctx.registries.handlers.selectCashSession?.(0);
    ctx.vars.selectedCashSessionId = null;
    ctx.render();
  });
  // Where a click landed, noted before any listener can re-render (see listener 7).
  root.addEventListener("click", (event) => clickedInShell.set(event, inMenuShell(event.target)), true);
  // 5 cash actions first, in any phase
  root.addEventListener(
    "click",
    (event) => {
      const el = closestIn(ctx, event.target, "[data-cash-action]");
      if (!el) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      void dispatchCashAction(ctx, el);
    },
    true,
  );
  // 6 actions
  root.addEventListener("click", (event) => {
    const el = closestIn(ctx, event.target, "[data-action]");
    if (el) void dispatchAction(ctx, el, event);
  });
  // 7 menus close on a click outside their shells
  root.addEventListener("click", (event) => closeMenusOutsideShells(ctx, event));
  // 8 to 11 keys
  win.addEventListener("keydown", (event) => onTrapAndEscape(ctx, event), true);
  win.addEventListener("keydown", (event) => onNewBillShortcut(ctx, event), true);
  win.addEventListener("keydown", (event) => onOutsideShortcut(ctx, event), true);
  root.addEventListener("keydown", (event) => onRootKey(ctx, event), true);
  // 12 leaving a quantity field commits it
  root.addEventListener("focusout", (event) => {
    if (ctx.vars.screenPhase !== "ready") return;
    const el = event.target as HTMLInputElement | null;
    const lineId = el?.getAttribute?.("data-qty-input");
    // An untouched field has nothing to commit; re-rendering now would replace
    // the button the cashier is pressing and lose that click.
    if (lineId && el && el.value !== el.defaultValue) void ctx.registries.handlers.setLineQuantity?.(lineId, Number(el.value));
  });
  // The forms around single fields only scope them: Enter in one never sends the page anywhere.
  root.addEventListener("submit", (event) => event.preventDefault());
  // 13, 14
  root.addEventListener("input", (event) => onInput(ctx, event));
  root.addEventListener("change", (event) => onChange(ctx, event));
}

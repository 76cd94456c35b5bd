// Keyboard: the modal Tab trap and Escape, the new-bill shortcut, shortcuts
// typed with the focus outside the root, and keys inside the root.
import { isEscapeKey, normalizeShortcut, paymentModeForShortcut, shortcutFromKeyEvent } from "../state/shortcuts";
import { submitLogin } from "../tenant/flows";
import type { ShellContext } from "./context";
import { trapModalTab } from "./focus";
import { blockingOverlayOpen, closeTopOverlay } from "./overlays";
import { isActiveBillComplete, isEditingPostedInvoice, isReviewingPostedInvoice } from "./workspace";

function handled(event: KeyboardEvent): void {
  event.preventDefault();
  event.stopPropagation();
}

function isTrue(el: Element | null, name: string): boolean {
  return el?.getAttribute(name) === "true";
}

function enterBelongsToControl(el: HTMLElement): boolean {
  const tag = el.tagName;
  return tag === "TEXTAREA" || tag === "BUTTON" || (tag === "A" && el.hasAttribute("href"));
}

function focusQuickProductSearch(ctx: ShellContext): void {
  const h = ctx.registries.handlers.focusQuickProductSearch;
  if (h) {
    void h();
    return;
  }
  const field = ctx.root.querySelector<HTMLInputElement>('[data-quick-product-search-input="true"]');
  field?.focus();
}

function openCustomerSearch(ctx: ShellContext): void {
  void ctx.registries.handlers.editCustomerSearch?.();
}

function beginCheckout(ctx: ShellContext, mode: ReturnType<typeof paymentModeForShortcut>): void {
  if (mode) void ctx.registries.handlers.beginCheckout?.(mode);
}

/** Listener 8 (window, capturing): Tab inside the top dialog, Escape closes overlays. */
export function onTrapAndEscape(ctx: ShellContext, event: KeyboardEvent): void {
  if (ctx.vars.screenPhase !== "ready") return;
  if (event.key === "Tab") {
    if (trapModalTab(ctx, event)) event.stopPropagation();
    return;
  }
  if (!isEscapeKey(event)) return;
  if (closeTopOverlay(ctx)) {
    handled(event);
    return;
  }
  const active = ctx.doc.activeElement as HTMLInputElement | null;
  if (active && isTrue(active, "data-row-search-input") && active.value !== "") {
    ctx.state.rowSearchTerm = "";
    active.value = "";
    ctx.setPendingFocus("row-search");
    ctx.scheduleAutosave();
    ctx.render();
    handled(event);
  }
}

function shortcutContextOpen(ctx: ShellContext): boolean {
  return ctx.vars.screenPhase === "ready" && ctx.vars.workspace === "sales";
}

/** Listener 9 (window, capturing): the new-bill shortcut. */
export function onNewBillShortcut(ctx: ShellContext, event: KeyboardEvent): void {
  if (!shortcutContextOpen(ctx) || event.defaultPrevented || event.repeat || event.isComposing || event.metaKey) return;
  if (blockingOverlayOpen(ctx)) return;
  const shortcut = normalizeShortcut(ctx.state.posNewBillShortcut);
  if (!shortcut || shortcutFromKeyEvent(event) !== shortcut) return;
  handled(event);
  void ctx.registries.handlers.startNewBill?.();
}

/** Listener 10 (window, capturing): shortcuts typed while the focus is outside the root. */
export function onOutsideShortcut(ctx: ShellContext, event: KeyboardEvent): void {
  if (!shortcutContextOpen(ctx)) return;
  const target = event.target as Node | null;
  if (target && ctx.root.contains(target)) return;
  if (event.defaultPrevented || event.repeat || event.ctrlKey || event.altKey || event.metaKey) return;
  if (blockingOverlayOpen(ctx) || isActiveBillComplete(ctx)) return;
  const key = normalizeShortcut(event.key);
  const { state } = ctx;
  if (key && key === normalizeShortcut(state.posProductSearchShortcut)) {
    event.preventDefault();
    focusQuickProductSearch(ctx);
    return;
  }
  if (key && key === normalizeShortcut(state.posCustomerShortcut)) {
    event.preventDefault();
    openCustomerSearch(ctx);
    return;
  }
  const mode = paymentModeForShortcut(event.key, state);
  if (mode && !isEditingPostedInvoice(ctx) && !isReviewingPostedInvoice(ctx)) {
    event.preventDefault();
    beginCheckout(ctx, mode);
  }
}

function openPickerFrom(ctx: ShellContext, el: HTMLInputElement, event: KeyboardEvent): boolean {
  if (ctx.state.showProductPicker || el.value.trim() === "") return false;
  handled(event);
  void ctx.registries.handlers.openProductPicker?.(el.value);
  return true;
}

/** Listener 11 (root, capturing): keys inside the root. */
export function onRootKey(ctx: ShellContext, event: KeyboardEvent): void {
  const el = event.target as HTMLElement | null;
  const { state, vars } = ctx;
  const h = ctx.registries.handlers;
  const key = normalizeShortcut(event.key);
  if (vars.screenPhase !== "ready") {
    if (key === "ENTER" && el && ["data-auth-base-url", "data-auth-email", "data-auth-password"].some((a) => isTrue(el, a))) {
      event.preventDefault();
      void submitLogin(ctx.flows);
    }
    return;
  }
  if (event.ctrlKey || event.altKey || event.metaKey || event.repeat || event.defaultPrevented) return;
  const sales = vars.workspace === "sales";
  const complete = isActiveBillComplete(ctx);
  if (sales && !blockingOverlayOpen(ctx, false) && !complete) {
    if (key && key === normalizeShortcut(state.posProductSearchShortcut)) {
      handled(event);
      focusQuickProductSearch(ctx);
      return;
    }
    if (key && key === normalizeShortcut(state.posCustomerShortcut)) {
      handled(event);
      openCustomerSearch(ctx);
      return;
    }
  }
  if (vars.paymentEntryOpen && key === (normalizeShortcut(state.posPaymentEntryShortcut) ?? "ENTER")) {
    // Enter on a focused button is that button's (Cancel cancels); in the notes it adds a line.
    if (!(key === "ENTER" && el && enterBelongsToControl(el))) {
      handled(event);
      void h.finalizeCheckout?.();
      return;
    }
  }
  const mode = paymentModeForShortcut(event.key, state);
  if (mode && sales && !blockingOverlayOpen(ctx) && !complete && !isEditingPostedInvoice(ctx) && !isReviewingPostedInvoice(ctx)) {
    handled(event);
    beginCheckout(ctx, mode);
    return;
  }
  if (key !== "ENTER" || !el) return;
  const field = el as HTMLInputElement;
  if (isTrue(el, "data-quick-product-search-input") || isTrue(el, "data-row-search-input") || isTrue(el, "data-picker-search-input")) {
    openPickerFrom(ctx, field, event);
    return;
  }
  if (isTrue(el, "data-invoice-search-input")) {
    handled(event);
    void h.searchInvoiceByNumber?.();
    return;
  }
  if (isTrue(el, "data-sales-return-list-search")) {
    handled(event);
    void h.refreshSalesReturns?.(false);
    return;
  }
  if (isTrue(el, "data-invoice-workspace-search")) {
    handled(event);
    void h.refreshInvoiceWorkspace?.(false);
    return;
  }
  if (el.hasAttribute("data-qty-input")) {
    handled(event);
    el.blur();
  }
}

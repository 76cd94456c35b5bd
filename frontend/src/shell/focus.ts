// Focus across renders: the render patches the screen in place, so the focused
// field usually stays focused with its caret. What is left here: focus targets
// that handlers ask for, a field that the patch had to move or replace, and the
// topmost dialog's claim on the focus.
import type { FocusTarget, ShellContext } from "./context";

export const modalPanelClasses = [
  "picker-panel",
  "payentry-panel",
  "entity-modal-panel",
  "customer-transactions-panel",
  "desktop-print-settings",
  "cash-modal",
];

const byAttribute: Record<string, string> = {
  "quick-product-search": '[data-quick-product-search-input="true"]',
  "customer-input": '[data-customer-input="true"]',
  "patient-input": '[data-patient-input="true"]',
  "doctor-input": '[data-doctor-input="true"]',
  "discount-input": '[data-discount-input="true"]',
  "loyalty-input": '[data-loyalty-input="true"]',
  "payment-cash-collected": '[data-cash-collected-input="true"]',
  "payment-notes": '[data-payment-notes="true"]',
  "use-customer": '[data-action="copy-customer-to-patient"]',
  "customer-transactions-button": '[data-action="open-customer-transactions"]',
  "customer-transactions-close": '[data-action="close-customer-transactions"]',
  "print-settings-close": '[data-action="close-print-settings"]',
  "print-settings-button": '[data-action="open-settings-placeholder"]',
  "profile-button": '[data-action="toggle-profile-menu"]',
  "alert-button": '[data-action="toggle-alert-panel"]',
  "invoice-filter-button": '[data-action="toggle-invoice-workspace-filter"]',
  "cash-close-button": '[data-cash-action="show-cash-close"]',
  "cash-denominations-button": '[data-cash-action="view-saved-denominations"]',
  "cash-first-denomination": "[data-cash-denomination]",
  "cash-closing-card": "#cash-closing-card",
};

function cssString(value: string): string {
  return `"${value.replace(/["\\]/g, "\\$&")}"`;
}

function targetSelector(target: string): string {
  return byAttribute[target] ?? `[data-focus-key=${cssString(target)}]`;
}

/** The element a focus target means, looked up inside the root. */
export function findFocusTarget(root: HTMLElement, target: FocusTarget): HTMLElement | null {
  if (typeof target === "string") return root.querySelector<HTMLElement>(targetSelector(target));
  switch (target.kind) {
    case "payment-entry-amount":
    case "payment-entry-mode":
    case "payment-entry-reference":
      return root.querySelector<HTMLElement>(`[data-${target.kind}="true"][data-entry-key=${cssString(target.entryKey)}]`);
    case "quantity":
      return root.querySelector<HTMLElement>(`[data-qty-input=${cssString(target.lineId)}]`);
    case "batch-search":
      return root.querySelector<HTMLElement>(`[data-batch-search-input="true"][data-product-id=${cssString(String(target.productId))}]`);
    default:
      return null;
  }
}

const caretInputTypes = new Set(["text", "search", "url", "tel", "password", ""]);

/** Only these support a selection; e-mail and number fields throw on it. */
export function supportsCaret(el: Element | null): el is HTMLInputElement | HTMLTextAreaElement {
  if (!el) return false;
  if (el.tagName === "TEXTAREA") return true;
  return el.tagName === "INPUT" && caretInputTypes.has(((el as HTMLInputElement).getAttribute("type") ?? "").toLowerCase());
}

function isLaidOut(el: HTMLElement): boolean {
  return el.getClientRects().length > 0;
}

export function focusableElements(container: HTMLElement): HTMLElement[] {
  const candidates = container.querySelectorAll<HTMLElement>(
    'button, input, select, textarea, a[href], [tabindex]',
  );
  return Array.from(candidates).filter((el) => {
    const tag = el.tagName;
    if (tag === "BUTTON" || tag === "SELECT" || tag === "TEXTAREA") {
      if ((el as HTMLButtonElement).disabled) return false;
    } else if (tag === "INPUT") {
      const input = el as HTMLInputElement;
      if (input.disabled || input.type === "hidden") return false;
    } else if (tag === "A") {
      if (!el.hasAttribute("href") && el.getAttribute("tabindex") === null) return false;
    }
    if (el.getAttribute("tabindex") === "-1") return false;
    return isLaidOut(el);
  });
}

export function topVisibleModal(root: HTMLElement): HTMLElement | null {
  const selector = modalPanelClasses.map((c) => `.${c}`).join(",");
  const panels = Array.from(root.querySelectorAll<HTMLElement>(selector)).filter(isLaidOut);
  return panels.length > 0 ? panels[panels.length - 1] : null;
}

function focusWithoutScroll(el: HTMLElement): void {
  try {
    el.focus({ preventScroll: true });
  } catch {
    el.focus();
  }
}

function setSelection(el: HTMLElement, start: number | null, end: number | null): void {
  if (!supportsCaret(el) || start === null || end === null) return;
  try {
    el.setSelectionRange(start, end);
  } catch {
    // some fields refuse a selection; the focus alone is enough
  }
}

/** What identifies a control across renders. */
interface ControlKey {
  tag: string;
  id: string;
  data: Array<[string, string]>;
}

function controlKey(el: HTMLElement): ControlKey {
  const data: Array<[string, string]> = [];
  for (const attr of Array.from(el.attributes)) if (attr.name.startsWith("data-")) data.push([attr.name, attr.value]);
  return { tag: el.tagName, id: el.id, data };
}

function matches(el: Element, key: ControlKey): boolean {
  if (el.tagName !== key.tag) return false;
  if (key.id !== "") return el.id === key.id;
  return key.data.every(([name, value]) => el.getAttribute(name) === value);
}

function findControl(root: HTMLElement, key: ControlKey): HTMLElement | null {
  if (key.id === "" && key.data.length === 0) return null;
  for (const el of Array.from(root.getElementsByTagName(key.tag))) if (matches(el, key)) return el as HTMLElement;
  return null;
}

export interface FocusMemory {
  element: HTMLElement;
  key: ControlKey;
  selectionStart: number | null;
  selectionEnd: number | null;
}

/** The focused control inside the root, with its caret; null when nothing there is focused. */
export function rememberFocusedControl(ctx: ShellContext): FocusMemory | null {
  const el = ctx.doc.activeElement as HTMLElement | null;
  if (!el || !ctx.root.contains(el) || !["INPUT", "SELECT", "TEXTAREA", "BUTTON", "A"].includes(el.tagName)) return null;
  const key = controlKey(el);
  if (key.id === "" && key.data.length === 0) return null;
  let selectionStart: number | null = null;
  let selectionEnd: number | null = null;
  if (supportsCaret(el)) {
    try {
      selectionStart = el.selectionStart;
      selectionEnd = el.selectionEnd;
    } catch {
      // no selection on this field
    }
  }
  return { element: el, key, selectionStart, selectionEnd };
}

/** Run by the render before it changes the screen; the function refocuses the same control after it. */
export function captureFocusRestorer(
  ctx: ShellContext,
  memory: FocusMemory | null = rememberFocusedControl(ctx),
): (() => void) | null {
  if (!memory) return null;
  return () => {
    const el = findControl(ctx.root, memory.key);
    const modal = topVisibleModal(ctx.root);
    if (modal && (!el || !modal.contains(el))) {
      const first = focusableElements(modal)[0];
      if (first) focusWithoutScroll(first);
      return;
    }
    if (!el) return;
    focusWithoutScroll(el);
    setSelection(el, memory.selectionStart, memory.selectionEnd);
  };
}

const modalSelector = modalPanelClasses.map((c) => `.${c}`).join(",");

/**
 * The last dialog panel in the document, laid out or not. The screen's
 * sections are the root's children: the last section that holds a panel holds
 * the last one, so the long bill in the first section is not searched while
 * a dialog after it is open.
 */
function lastModalPanel(root: HTMLElement): HTMLElement | null {
  for (let section = root.lastElementChild; section; section = section.previousElementSibling) {
    const inner = section.querySelectorAll<HTMLElement>(modalSelector);
    if (inner.length > 0) return inner[inner.length - 1];
    if (section.matches(modalSelector)) return section as HTMLElement;
  }
  return null;
}

/** True when a dialog is open and the focus is not in the topmost one; asks for layout only when it must. */
function focusOutsideTopModal(root: HTMLElement, el: HTMLElement): boolean {
  const last = lastModalPanel(root);
  if (last === null || last.contains(el)) return false;
  const modal = topVisibleModal(root);
  return modal !== null && !modal.contains(el);
}

/**
 * After a render: the focused control is left as it is unless the patch
 * replaced or moved it, or a dialog that it is not part of now lies on top.
 */
export function restoreFocusAfterRender(ctx: ShellContext, memory: FocusMemory | null): void {
  if (!memory) return;
  if (ctx.doc.activeElement === memory.element && !focusOutsideTopModal(ctx.root, memory.element)) return;
  captureFocusRestorer(ctx, memory)?.();
}

/**
 * Focuses the pending target after a render. The target is cleared first, so
 * a field that fails can never make every later render fail too. When the
 * target is the field that was being typed in, the caret stays where it was.
 */
export function applyPendingFocus(ctx: ShellContext, typing: FocusMemory | null = null): void {
  const target = ctx.vars.pendingFocus as FocusTarget | null;
  ctx.vars.pendingFocus = null;
  if (target === null || target === undefined) return;
  try {
    // While typing the target is the focused field: no search of the whole screen for it.
    const active = ctx.doc.activeElement as HTMLElement | null;
    const typingInTarget = typeof target === "string" && active !== null && ctx.root.contains(active) && active.matches(targetSelector(target));
    let el = typingInTarget ? active : findFocusTarget(ctx.root, target);
    if (el && el.tagName === "INPUT" && (el as HTMLInputElement).disabled) {
      el = ctx.root.querySelector<HTMLElement>('[data-quick-product-search-input="true"]');
    }
    if (!el) {
      const modal = topVisibleModal(ctx.root);
      el = modal ? (focusableElements(modal)[0] ?? null) : null;
    }
    if (!el) return;
    const selectAll = typeof target === "object" && target.kind === "quantity" && target.select;
    // Already focused (the patch kept it): the caret stays where the cashier put it.
    if (el === ctx.doc.activeElement && !selectAll) return;
    focusWithoutScroll(el);
    if (el.tagName !== "INPUT" && el.tagName !== "TEXTAREA") return;
    const field = el as HTMLInputElement | HTMLTextAreaElement;
    if (selectAll) {
      try {
        field.select();
      } catch {
        // selection not supported
      }
      return;
    }
    if (typing && matches(el, typing.key) && typing.selectionStart !== null) {
      setSelection(el, typing.selectionStart, typing.selectionEnd);
      return;
    }
    const end = field.value.length;
    setSelection(el, end, end);
  } catch (error) {
    console.error("Focus could not be restored", error);
  }
}

export function activeFocusKey(ctx: ShellContext): string {
  const el = ctx.doc.activeElement as HTMLElement | null;
  if (!el || !ctx.root.contains(el)) return "quick-product-search";
  const is = (name: string) => el.getAttribute(name) === "true";
  if (is("data-discount-input")) return "discount-input";
  if (is("data-loyalty-input")) return "loyalty-input";
  if (is("data-patient-input")) return "patient-input";
  if (is("data-customer-input")) return "customer-input";
  if (is("data-row-search-input")) return "row-search";
  if (el.getAttribute("data-action") === "copy-customer-to-patient") return "use-customer";
  return "quick-product-search";
}

export function trapModalTab(ctx: ShellContext, event: KeyboardEvent): boolean {
  if (event.key !== "Tab") return false;
  const modal = topVisibleModal(ctx.root);
  if (!modal) return false;
  const items = focusableElements(modal);
  if (items.length === 0) return false;
  const first = items[0];
  const last = items[items.length - 1];
  const active = ctx.doc.activeElement as HTMLElement | null;
  let next: HTMLElement | null = null;
  if (active && modal.contains(active)) {
    if (event.shiftKey && active === first) next = last;
    else if (!event.shiftKey && active === last) next = first;
  } else {
    next = event.shiftKey ? last : first;
  }
  if (!next) return false;
  event.preventDefault();
  next.focus();
  return true;
}

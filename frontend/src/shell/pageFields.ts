// Fields whose text lives only in the page (opening cash, cash movements, the
// closing count's extras, notes) are not held in state. A render that some
// timer causes (a toast expiring, a heartbeat) would rebuild them empty, so
// their typed text is carried from the old screen into the new one.
import type { ShellContext } from "./context";

export const pageOnlyFieldIds = [
  "cash-session-opening",
  "cash-session-opening-note",
  "cash-movement-amount",
  "cash-movement-note",
  "cash-closing-card",
  "cash-closing-upi",
  "cash-session-closing-note",
];

/** Other fields opt in with data-page-field="true" and an id. */
const selector = [...pageOnlyFieldIds.map((id) => `#${id}`), '[data-page-field="true"][id]'].join(",");

type Field = HTMLInputElement | HTMLTextAreaElement;

/**
 * Panels the cashier opens without a render (data-page-reveal="true" and an
 * id, such as Cash In / Out) stay open across renders that re-create them.
 */
const revealSelector = '[data-page-reveal="true"][id]';
const revealed = new WeakMap<ShellContext, Set<string>>();

function initialValue(el: Field): string {
  return el.tagName === "TEXTAREA" ? (el as HTMLTextAreaElement).defaultValue : el.getAttribute("value") ?? "";
}

export function capturePageFields(ctx: ShellContext): void {
  ctx.pageFields.clear();
  const open = new Set<string>();
  for (const el of Array.from(ctx.root.querySelectorAll<HTMLElement>(revealSelector))) if (!el.hidden) open.add(el.id);
  revealed.set(ctx, open);
  for (const el of Array.from(ctx.root.querySelectorAll<Field>(selector))) {
    if (el.value !== initialValue(el)) ctx.pageFields.set(el.id, { value: el.value, initial: initialValue(el) });
  }
}

/**
 * A field gets its typed text back only when the new screen renders it with
 * the same initial value; a view that wants it emptied after a submit calls
 * `forgetPageFields` first.
 */
export function restorePageFields(ctx: ShellContext): void {
  for (const [id, kept] of ctx.pageFields) {
    const el = ctx.doc.getElementById(id) as Field | null;
    if (!el || !ctx.root.contains(el) || !("value" in el)) continue;
    if (initialValue(el) === kept.initial) el.value = kept.value;
  }
  ctx.pageFields.clear();
  for (const id of revealed.get(ctx) ?? []) {
    const el = ctx.doc.getElementById(id);
    if (el && ctx.root.contains(el) && el.matches(revealSelector)) el.hidden = false;
  }
  revealed.delete(ctx);
}

/**
 * Drops typed text (all page fields, or the named ones) and closes the named
 * revealed panels, so the next render shows what the view renders.
 */
export function forgetPageFields(ctx: ShellContext, ids?: readonly string[]): void {
  for (const el of Array.from(ctx.root.querySelectorAll<Field>(selector))) {
    if (!ids || ids.includes(el.id)) el.value = initialValue(el);
  }
  for (const el of Array.from(ctx.root.querySelectorAll<HTMLElement>(revealSelector))) {
    if (!ids || ids.includes(el.id)) el.hidden = true;
  }
}

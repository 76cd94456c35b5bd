// Fields whose text lives only in the page (opening cash, cash movements, the
// closing count's extras, notes) are not held in state, nor are panels opened
// without a render. The render patches the screen in place, so such a field
// keeps its typed text through a render that some timer causes (a toast
// expiring, a heartbeat) as long as the view renders it with the same value as
// before, and an opened panel stays open (see patch.ts).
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

const pageOnlyIds = new Set(pageOnlyFieldIds);

/** Other fields opt in with data-page-field="true" and an id. */
export function isPageOnlyField(el: Element): boolean {
  const id = el.id;
  return id !== "" && (pageOnlyIds.has(id) || el.getAttribute("data-page-field") === "true");
}

/**
 * Panels the cashier opens without a render (data-page-reveal="true" and an
 * id, such as Cash In / Out) stay open across renders.
 */
const revealSelector = '[data-page-reveal="true"][id]';

export function isRevealedPanel(el: Element): boolean {
  return el.id !== "" && el.getAttribute("data-page-reveal") === "true" && !(el as HTMLElement).hidden;
}

type Field = HTMLInputElement | HTMLTextAreaElement;

function initialValue(el: Field): string {
  return el.tagName === "TEXTAREA" ? (el as HTMLTextAreaElement).defaultValue : el.getAttribute("value") ?? "";
}

/**
 * Drops typed text (all page fields, or the named ones) and closes the named
 * revealed panels, so the next render shows what the view renders.
 */
export function forgetPageFields(ctx: Pick<ShellContext, "root">, ids?: readonly string[]): void {
  for (const el of Array.from(ctx.root.querySelectorAll<Field>("input[id], textarea[id]"))) {
    if (isPageOnlyField(el) && (!ids || ids.includes(el.id))) el.value = initialValue(el);
  }
  for (const el of Array.from(ctx.root.querySelectorAll<HTMLElement>(revealSelector))) {
    if (!ids || ids.includes(el.id)) el.hidden = true;
  }
}

// A section of the screen that lit-html puts into the page from the views'
// own fragments: only the values that changed since the last render are
// written, nothing is parsed again. Used for the product picker, whose results
// change with every key. The views stay as they are: a value lit cannot bind
// where it stands (inside a tag, in a comment, a fragment inside an attribute)
// is written into the template's static text, escaped as the markup would be.
import { html as litHtml, nothing, noChange, render, type ChildPart, type TemplateResult } from "lit-html";
import { cache } from "lit-html/directives/cache.js";
import { Directive, directive, PartType, type AttributePart, type PartInfo } from "lit-html/directive.js";
import { markupOf, SafeHtml } from "../state/html";
import { isPageOnlyField } from "./pageFields";

type Slot = "child" | "attribute" | "value" | "inline";

const slotsOf = new WeakMap<TemplateStringsArray, Slot[]>();

/** Where each value of a template stands: text, a quoted attribute value, a field's value, or elsewhere. */
function slots(strings: TemplateStringsArray): Slot[] {
  const known = slotsOf.get(strings);
  if (known) return known;
  const out: Slot[] = [];
  let state: "text" | "tag" | "quoted" | "comment" | "raw" = "text";
  let quote = "";
  let tag = "";
  let quotedFrom = 0;
  for (let s = 0; s < strings.length - 1; s += 1) {
    const text = strings[s] ?? "";
    for (let i = 0; i < text.length; i += 1) {
      const ch = text[i];
      if (state === "text") {
        if (text.startsWith("<!--", i)) {
          state = "comment";
          i += 3;
        } else if (ch === "<" && /[a-zA-Z/]/.test(text[i + 1] ?? "")) {
          tag = text[i + 1] === "/" ? "" : (/^<([a-zA-Z][a-zA-Z0-9-]*)/.exec(text.slice(i))?.[1] ?? "").toLowerCase();
          state = "tag";
        }
      } else if (state === "tag") {
        if (ch === '"' || ch === "'") {
          state = "quoted";
          quote = ch;
          quotedFrom = i;
        } else if (ch === ">") {
          state = ["textarea", "title", "script", "style"].includes(tag) ? "raw" : "text";
        }
      } else if (state === "quoted") {
        if (ch === quote) state = "tag";
      } else if (state === "comment") {
        if (text.startsWith("-->", i)) {
          state = "text";
          i += 2;
        }
      } else if (text.startsWith(`</${tag}`, i)) {
        state = "tag";
      }
    }
    let slot: Slot = state === "text" ? "child" : state === "quoted" ? "attribute" : state === "raw" && tag === "textarea" ? "child" : "inline";
    // value="${x}" on a field: the field's value follows the view (see valueOf).
    const whole = slot === "attribute" && tag === "input" && quotedFrom === text.length - 1 && /\svalue=["']$/.test(text.slice(-8)) && (strings[s + 1] ?? "").startsWith(quote);
    if (whole) slot = "value";
    out.push(slot);
  }
  slotsOf.set(strings, out);
  return out;
}

/**
 * A text field's value: written when the view renders another value, or when
 * the field is neither focused nor kept only in the page; otherwise what the
 * cashier typed stays (the same rule as the patched sections).
 */
class FieldValue extends Directive {
  #last: string | undefined;

  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.ATTRIBUTE) throw new Error("a field value binds to an attribute");
  }

  render(value: string): string {
    return value;
  }

  override update(part: AttributePart, [value]: [string]): unknown {
    const el = part.element as HTMLInputElement;
    const changed = this.#last !== value;
    this.#last = value;
    if (el.getAttribute("value") !== value) el.setAttribute("value", value);
    const keep = !changed && (el === el.ownerDocument.activeElement || isPageOnlyField(el));
    if (!keep && el.value !== value) el.value = value;
    return noChange;
  }
}

const fieldValue = directive(FieldValue);

/** The parts left as they stand in the render under way; null when every part is written. */
let laterParts: ChildPart[] | null = null;
/** Later parts that the render under way writes all the same: they turned out to be in view. */
let writeNow: ReadonlySet<ChildPart> = new Set();

/** A part out of view that this render leaves as it stands (see renderLitSection). */
class Later extends Directive {
  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.CHILD) throw new Error("a later part binds to a child position");
  }

  render(build: () => SafeHtml): unknown {
    return toLit(build());
  }

  override update(part: ChildPart, [build]: [() => SafeHtml]): unknown {
    if (writeNow.has(part)) return toLit(build());
    laterParts?.push(part);
    return noChange;
  }
}

const later = directive(Later);

// Static texts with values written in: one array per distinct text, so lit
// prepares each distinct template once.
const inlined = new Map<string, TemplateStringsArray>();
const ids = new WeakMap<TemplateStringsArray, number>();
let nextId = 1;

function stringsFor(base: TemplateStringsArray, parts: string[], key: string): TemplateStringsArray {
  let id = ids.get(base);
  if (id === undefined) {
    id = nextId++;
    ids.set(base, id);
  }
  const full = `${id}\u0000${key}`;
  let strings = inlined.get(full);
  if (!strings) {
    strings = Object.freeze(Object.assign([...parts], { raw: [...parts] })) as unknown as TemplateStringsArray;
    inlined.set(full, strings);
  }
  return strings;
}

function text(value: unknown): string {
  return value === null || value === undefined || value === false ? "" : String(value);
}

function child(value: unknown): unknown {
  if (value instanceof SafeHtml) return toLit(value);
  if (Array.isArray(value)) return value.map(child);
  if (value === null || value === undefined || value === false) return nothing;
  return String(value);
}

export function toLit(fragment: SafeHtml): unknown {
  const p = fragment.parts;
  if (p.kind === "later") return laterParts ? later(p.build) : toLit(p.build());
  if (p.kind === "places") {
    // One part per place, always as many: a place left empty keeps its
    // elements out of the page, and takes them up again, patched, when the
    // list grows back, instead of building them anew.
    const out: unknown[] = [];
    for (let i = 0; i < Math.max(p.places, p.parts.length); i += 1) {
      const part = p.parts[i];
      out.push(cache(part === undefined ? nothing : toLit(part)));
    }
    return out;
  }
  if (p.kind === "join") {
    const out: unknown[] = [];
    p.parts.forEach((part, i) => {
      if (i > 0 && p.separator) out.push(p.separator);
      out.push(child(part));
    });
    return out;
  }
  const where = slots(p.strings);
  const parts: string[] = [p.strings[0] ?? ""];
  const values: unknown[] = [];
  let key = "";
  let plain = true;
  for (let i = 0; i < p.values.length; i += 1) {
    const value = p.values[i];
    const slot = where[i];
    const bindable = slot === "child" || ((slot === "attribute" || slot === "value") && !(value instanceof SafeHtml) && !Array.isArray(value));
    if (bindable) {
      values.push(slot === "child" ? child(value) : slot === "value" ? fieldValue(text(value)) : text(value));
      parts.push(p.strings[i + 1] ?? "");
      key += "\u0001";
    } else {
      plain = false;
      const written = markupOf(value);
      parts[parts.length - 1] += written + (p.strings[i + 1] ?? "");
      key += `\u0002${written}`;
    }
  }
  return litHtml(plain ? p.strings : stringsFor(p.strings, parts, key), ...values);
}

/** The first element before `node` that has a box. */
function boxBefore(node: Node | null): Element | null {
  for (let at = node?.previousSibling ?? null; at; at = at.previousSibling) {
    if (at.nodeType === 1 && (at as Element).getClientRects().length > 0) return at as Element;
  }
  return null;
}

/** Where the part's nearest scrolling box (or the window) ends on screen; 0 when nothing is laid out. */
function viewBottom(from: Element): number {
  const win = from.ownerDocument.defaultView;
  if (!win) return 0;
  let el: Element | null = from;
  while (el !== null && win.getComputedStyle(el).overflowY === "visible") el = el.parentElement;
  if (el === null) return win.innerHeight;
  const box = el.getBoundingClientRect();
  return box.height > 0 ? Math.min(box.bottom, win.innerHeight) : 0;
}

/**
 * A part starts out of view when what stands right before it ends at or below
 * the bottom of its scrolling box: the cashier cannot see it in this frame.
 */
function isOutOfView(part: ChildPart): boolean {
  const parent = part.parentNode as Element | null;
  const before = boxBefore(part.startNode);
  if (!parent || parent.nodeType !== 1 || !before) return false;
  const bottom = viewBottom(parent);
  return bottom > 0 && before.getBoundingClientRect().bottom >= bottom;
}

/** Renders the fragment with the later parts it reaches left as they stand, except those in `now`; returns the parts left. */
function renderLeaving(container: HTMLElement, fragment: SafeHtml, now: ReadonlySet<ChildPart>): ChildPart[] {
  const left: ChildPart[] = [];
  laterParts = left;
  writeNow = now;
  try {
    render(toLit(fragment), container);
  } finally {
    laterParts = null;
    writeNow = new Set();
  }
  return left;
}

/**
 * Renders the fragment into its own container; only what changed is written.
 * With `allowLater`, the fragment's later parts (laterHtml) that turn out to be
 * out of view are left as they stand, and the result is true: the caller
 * renders the section again, in full, right after the frame. The later parts
 * in view (a tall window shows more than the first ones) are written at once.
 */
export function renderLitSection(container: HTMLElement, fragment: SafeHtml, allowLater = false): boolean {
  if (!allowLater) {
    render(toLit(fragment), container);
    return false;
  }
  const now = new Set<ChildPart>();
  for (;;) {
    const left = renderLeaving(container, fragment, now);
    if (left.length === 0) return false;
    // Reading the boxes lays out what the frame would lay out anyway. The parts
    // come in their order on screen: once one is out of view, so are the rest.
    const firstOut = left.findIndex(isOutOfView);
    if (firstOut === 0) return true;
    for (const part of firstOut < 0 ? left : left.slice(0, firstOut)) now.add(part);
  }
}

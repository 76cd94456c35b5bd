// Benchmark variant of frontend/src/state/html.ts: the same helper, but a
// fragment keeps its template and values, so the screen can be handed to
// lit-html instead of being patched from markup. Views stay as they are:
// a value lit cannot bind where it stands (inside a tag, in a comment, a
// fragment in an attribute) is written into the template's static text,
// escaped exactly as the markup helper does.
import { html as litHtml, nothing, type TemplateResult } from "lit-html";
import { escapeHtml } from "../../frontend/src/state/display";

type Part = { kind: "template"; strings: TemplateStringsArray; values: readonly HtmlValue[] } | { kind: "join"; parts: readonly HtmlValue[]; separator: string };

export class SafeHtml {
  readonly #part: Part;

  constructor(part: Part) {
    this.#part = part;
  }

  get part(): Part {
    return this.#part;
  }

  toString(): string {
    const p = this.#part;
    if (p.kind === "join") return p.parts.map(markup).join(escapeHtml(p.separator));
    let out = p.strings[0] ?? "";
    for (let i = 0; i < p.values.length; i += 1) out += markup(p.values[i]) + p.strings[i + 1];
    return out;
  }
}

export type HtmlValue = SafeHtml | string | number | boolean | null | undefined | readonly HtmlValue[];

function markup(value: unknown): string {
  if (value instanceof SafeHtml) return value.toString();
  if (Array.isArray(value)) return value.map(markup).join("");
  if (value === null || value === undefined || value === false) return "";
  return escapeHtml(value);
}

export function html(strings: TemplateStringsArray, ...values: readonly HtmlValue[]): SafeHtml {
  return new SafeHtml({ kind: "template", strings, values });
}

export function raw(fragment: SafeHtml): SafeHtml {
  if (!(fragment instanceof SafeHtml)) throw new TypeError("raw() takes only fragments built by html");
  return fragment;
}

export const emptyHtml: SafeHtml = html``;

export function joinHtml(parts: readonly HtmlValue[], separator = ""): SafeHtml {
  return new SafeHtml({ kind: "join", parts, separator });
}

// ---- to lit-html ----

type Slot = "child" | "attribute" | "inline";

const slotsOf = new WeakMap<TemplateStringsArray, Slot[]>();

/** Where each value of a template stands: text, a quoted attribute value, or somewhere lit cannot bind. */
function slots(strings: TemplateStringsArray): Slot[] {
  const known = slotsOf.get(strings);
  if (known) return known;
  const out: Slot[] = [];
  let state: "text" | "tag" | "dq" | "sq" | "comment" | "raw" = "text";
  let rawTag = "";
  for (let s = 0; s < strings.length - 1; s += 1) {
    const text = strings[s] ?? "";
    for (let i = 0; i < text.length; i += 1) {
      const ch = text[i];
      if (state === "text") {
        if (text.startsWith("<!--", i)) {
          state = "comment";
          i += 3;
        } else if (ch === "<" && /[a-zA-Z/]/.test(text[i + 1] ?? "")) {
          const name = /^<\/?([a-zA-Z][a-zA-Z0-9-]*)/.exec(text.slice(i))?.[1]?.toLowerCase() ?? "";
          state = "tag";
          rawTag = text[i + 1] === "/" ? "" : name;
        }
      } else if (state === "tag") {
        if (ch === '"') state = "dq";
        else if (ch === "'") state = "sq";
        else if (ch === ">") state = ["textarea", "title", "script", "style"].includes(rawTag) ? "raw" : "text";
      } else if (state === "dq") {
        if (ch === '"') state = "tag";
      } else if (state === "sq") {
        if (ch === "'") state = "tag";
      } else if (state === "comment") {
        if (text.startsWith("-->", i)) {
          state = "text";
          i += 2;
        }
      } else if (state === "raw") {
        if (text.startsWith(`</${rawTag}`, i)) state = "tag";
      }
    }
    out.push(state === "text" || state === "raw" ? "child" : state === "dq" || state === "sq" ? "attribute" : "inline");
  }
  slotsOf.set(strings, out);
  return out;
}

// Static texts made by writing values in: one array per distinct text, so lit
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
    const arr = [...parts] as unknown as string[] & { raw: string[] };
    arr.raw = [...parts];
    strings = Object.freeze(arr) as unknown as TemplateStringsArray;
    inlined.set(full, strings);
  }
  return strings;
}

function child(value: unknown): unknown {
  if (value instanceof SafeHtml) return toLit(value);
  if (Array.isArray(value)) return value.map(child);
  if (value === null || value === undefined || value === false) return nothing;
  return String(value);
}

function attribute(value: unknown): string {
  if (value === null || value === undefined || value === false) return "";
  return String(value);
}

export function toLit(fragment: SafeHtml): TemplateResult | unknown[] {
  const p = fragment.part;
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
    const bindable = slot === "child" || (slot === "attribute" && !(value instanceof SafeHtml) && !Array.isArray(value));
    if (bindable) {
      values.push(slot === "child" ? child(value) : attribute(value));
      parts.push(p.strings[i + 1] ?? "");
      key += "\u0001";
    } else {
      plain = false;
      const text = markup(value);
      parts[parts.length - 1] += text + (p.strings[i + 1] ?? "");
      key += `\u0002${text}`;
    }
  }
  const strings = plain ? p.strings : stringsFor(p.strings, parts, key);
  return litHtml(strings, ...values);
}

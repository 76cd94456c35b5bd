// The one template helper of the views: every interpolated value is escaped
// unless it is a fragment this helper built itself. A fragment keeps its
// template and values, so a renderer may also take it part by part; its
// markup is written once, when first asked for.
import { escapeHtml } from "./display";

const trusted = Symbol("trusted-html");

/** How a fragment was made: a template with its values, or fragments joined by a separator. */
export type HtmlParts =
  | { kind: "template"; strings: TemplateStringsArray; values: readonly HtmlValue[] }
  | { kind: "join"; parts: readonly HtmlValue[]; separator: string }
  | { kind: "places"; parts: readonly SafeHtml[]; places: number }
  | { kind: "later"; build: () => SafeHtml };

export class SafeHtml {
  readonly #parts: HtmlParts;
  #markup: string | undefined;

  /** Only this module can make one; use `html` instead. */
  constructor(token: symbol, parts: HtmlParts) {
    if (token !== trusted) throw new TypeError("SafeHtml is made by the html template only");
    this.#parts = parts;
  }

  get parts(): HtmlParts {
    return this.#parts;
  }

  toString(): string {
    if (this.#markup === undefined) {
      const p = this.#parts;
      if (p.kind === "join") {
        this.#markup = p.parts.map(markupOf).join(escapeHtml(p.separator));
      } else if (p.kind === "places") {
        this.#markup = p.parts.map(markupOf).join("");
      } else if (p.kind === "later") {
        this.#markup = p.build().toString();
      } else {
        let out = p.strings[0] ?? "";
        for (let i = 0; i < p.values.length; i += 1) out += markupOf(p.values[i]) + p.strings[i + 1];
        this.#markup = out;
      }
    }
    return this.#markup;
  }
}

/** A value that may stand in a template slot. */
export type HtmlValue = SafeHtml | string | number | boolean | null | undefined | readonly HtmlValue[];

/** The markup of one slot's value. */
export function markupOf(value: unknown): string {
  if (value instanceof SafeHtml) return value.toString();
  if (Array.isArray(value)) return value.map(markupOf).join("");
  if (value === null || value === undefined || value === false) return "";
  return escapeHtml(value);
}

/** Tagged template: html`<p title="${title}">${name}</p>`. Arrays are joined without separator. */
export function html(strings: TemplateStringsArray, ...values: readonly HtmlValue[]): SafeHtml {
  // Arrays are copied, so a list changed after the call does not change the fragment.
  const kept = values.some(Array.isArray) ? values.map((v) => (Array.isArray(v) ? [...v] : v)) : values;
  return new SafeHtml(trusted, { kind: "template", strings, values: kept });
}

/**
 * Marks a fragment as already safe. It accepts only fragments this helper built
 * (for example one kept in a variable); plain text is refused rather than trusted.
 */
export function raw(fragment: SafeHtml): SafeHtml {
  if (!(fragment instanceof SafeHtml)) throw new TypeError("raw() takes only fragments built by html");
  return fragment;
}

const noStrings = Object.freeze(Object.assign([""], { raw: [""] })) as unknown as TemplateStringsArray;

export const emptyHtml: SafeHtml = new SafeHtml(trusted, { kind: "template", strings: noStrings, values: [] });

/** Fragments joined with a separator that is itself escaped. */
export function joinHtml(parts: readonly HtmlValue[], separator = ""): SafeHtml {
  return new SafeHtml(trusted, { kind: "join", parts: [...parts], separator });
}

/**
 * A list that shows `parts`, written out as they are, in a list of up to
 * `places` places (more when there are more parts). A renderer that patches
 * the page may keep the elements of the places left over, out of the page,
 * to take them up again when the list grows back.
 */
export function placesHtml(parts: readonly SafeHtml[], places: number): SafeHtml {
  return new SafeHtml(trusted, { kind: "places", parts: [...parts], places });
}

/**
 * A part of a view that lies out of view while the cashier types (the
 * picker's cards below the first ones). It is built only when asked for; a
 * renderer that patches the page may then leave it as it stands for one frame
 * and bring it up to date right after. Written out, it is its fragment.
 */
export function laterHtml(build: () => SafeHtml): SafeHtml {
  let built: SafeHtml | undefined;
  return new SafeHtml(trusted, {
    kind: "later",
    build: () => {
      built ??= build();
      if (!(built instanceof SafeHtml)) throw new TypeError("laterHtml() builds fragments of html only");
      return built;
    },
  });
}

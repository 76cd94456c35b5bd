// The one template helper of the views: every interpolated value is escaped
// unless it is a fragment this helper built itself.
import { escapeHtml } from "./display";

const trusted = Symbol("trusted-html");

export class SafeHtml {
  readonly #markup: string;

  /** Only this module can make one; use `html` instead. */
  constructor(token: symbol, markup: string) {
    if (token !== trusted) throw new TypeError("SafeHtml is made by the html template only");
    this.#markup = markup;
  }

  toString(): string {
    return this.#markup;
  }
}

/** A value that may stand in a template slot. */
export type HtmlValue = SafeHtml | string | number | boolean | null | undefined | readonly HtmlValue[];

function render(value: unknown): string {
  if (value instanceof SafeHtml) return value.toString();
  if (Array.isArray(value)) return value.map(render).join("");
  if (value === null || value === undefined || value === false) return "";
  return escapeHtml(value);
}

/** Tagged template: html`<p title="${title}">${name}</p>`. Arrays are joined without separator. */
export function html(strings: TemplateStringsArray, ...values: readonly HtmlValue[]): SafeHtml {
  let out = strings[0];
  for (let i = 0; i < values.length; i += 1) out += render(values[i]) + strings[i + 1];
  return new SafeHtml(trusted, out);
}

/**
 * Marks a fragment as already safe. It accepts only fragments this helper built
 * (for example one kept in a variable); plain text is refused rather than trusted.
 */
export function raw(fragment: SafeHtml): SafeHtml {
  if (!(fragment instanceof SafeHtml)) throw new TypeError("raw() takes only fragments built by html");
  return fragment;
}

export const emptyHtml: SafeHtml = new SafeHtml(trusted, "");

/** Fragments joined with a separator that is itself escaped. */
export function joinHtml(parts: readonly HtmlValue[], separator = ""): SafeHtml {
  return new SafeHtml(trusted, parts.map(render).join(escapeHtml(separator)));
}

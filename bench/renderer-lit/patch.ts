// Benchmark variant of frontend/src/shell/patch.ts: every section of the screen
// goes to the page through lit-html (as the product picker does in the
// program), none is patched from its markup.
import { nothing, render } from "lit-html";
import type { SafeHtml } from "../../frontend/src/state/html";
import { toLit } from "../../frontend/src/shell/litSection";
import type { ScreenSection } from "../../frontend/src/shell/patch";

export type { ScreenSection };

const started = new WeakSet<HTMLElement>();

export function patchSections(root: HTMLElement, sections: readonly ScreenSection[]): void {
  // What the host page showed before the first render (the update check) goes.
  if (!started.has(root)) {
    root.textContent = "";
    started.add(root);
  }
  render(sections.map((s) => (s.fragment ? toLit(s.fragment) : nothing)), root);
}

/** Every section is one lit render here: the picker alone is drawn by rendering the whole screen. */
export function patchLiveSection(_root: HTMLElement, _name: string, _fragment: SafeHtml): boolean {
  return false;
}

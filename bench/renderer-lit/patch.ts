// Benchmark variant of frontend/src/shell/patch.ts: the screen's sections go
// to the page through lit-html (see html.ts here) instead of being patched
// from their markup.
import { nothing, render } from "lit-html";
import type { SafeHtml } from "./html";
import { toLit } from "./html";

export interface ScreenSection {
  name: string;
  markup: string;
  fragment?: SafeHtml;
  region?: { selector: string; before: string; inner: string; after: string };
}

const started = new WeakSet<HTMLElement>();

export function patchSections(root: HTMLElement, sections: readonly ScreenSection[]): void {
  // What the host page showed before the first render (the update check) goes.
  if (!started.has(root)) {
    root.textContent = "";
    started.add(root);
  }
  render(sections.map((s) => (s.fragment ? toLit(s.fragment) : nothing)), root);
}

// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { html, laterHtml, type SafeHtml } from "../state/html";
import { renderLitSection } from "./litSection";

// A pane whose second block lies below its bottom edge: every box reads as
// standing from 0 to 1000 px, the pane ends at the window's 600 px.
beforeEach(() => {
  const box = { top: 0, bottom: 1000, left: 0, right: 100, width: 100, height: 1000, x: 0, y: 0, toJSON: () => ({}) };
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockReturnValue(box as DOMRect);
  vi.spyOn(Element.prototype, "getClientRects").mockReturnValue([box] as unknown as DOMRectList);
  vi.spyOn(window, "innerHeight", "get").mockReturnValue(600);
});

afterEach(() => vi.restoreAllMocks());

function pane(first: string, second: SafeHtml): SafeHtml {
  return html`<div class="pane" style="overflow-y: auto"><div class="first">${first}</div>${second}</div>`;
}

const block = (text: string) => html`<div class="second">${text}</div>`;
const secondText = (host: HTMLElement) => host.querySelector(".second")?.textContent;

describe("a part below the fold with the values it is built from", () => {
  it("is left as it stands while those values stay, and left for the full render once they change", () => {
    const host = document.createElement("div");
    document.body.append(host);
    renderLitSection(host, pane("a", laterHtml(() => block("from 1"), [1])));
    expect(secondText(host)).toBe("from 1");
    // The same values: nothing to leave for later, and the part is not even built.
    const build = vi.fn(() => block("built again"));
    expect(renderLitSection(host, pane("b", laterHtml(build, [1])), true)).toBe(false);
    expect(build).not.toHaveBeenCalled();
    expect([host.querySelector(".first")?.textContent, secondText(host)]).toEqual(["b", "from 1"]);
    // Other values: left as it stood until the full render writes it.
    expect(renderLitSection(host, pane("c", laterHtml(() => block("from 2"), [2])), true)).toBe(true);
    expect(secondText(host)).toBe("from 1");
    renderLitSection(host, pane("c", laterHtml(() => block("from 2"), [2])));
    expect(secondText(host)).toBe("from 2");
    // A part without values is never taken as unchanged.
    expect(renderLitSection(host, pane("d", laterHtml(() => block("from 2"))), true)).toBe(true);
    host.remove();
  });
});

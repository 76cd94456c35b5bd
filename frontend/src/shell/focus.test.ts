// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ShellContext } from "./context";
import { rememberFocusedControl, restoreFocusAfterRender } from "./focus";

// Every element counts as laid out.
beforeEach(() => {
  vi.spyOn(Element.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});

afterEach(() => {
  vi.restoreAllMocks();
  document.body.innerHTML = "";
});

// The screen's sections as the render places them: the frame (with the
// customer history's dialog deep inside it), then the overlays in their order.
const screen = `
  <div class="frame"><main><input data-quick-product-search-input="true" />
    <div class="customer-transactions-panel"><button data-action="close-customer-transactions">Close history</button></div>
  </main></div>
  <div data-live-section="product-picker"><div class="picker-overlay"><section class="picker-panel"><input data-picker-search-input="true" /><button data-action="close-product-picker">Close picker</button></section></div></div>
  <div class="payentry-overlay"><section class="payentry-panel"><input data-payment-entry-amount="true" data-entry-key="k1" /></section></div>
  <iframe class="desktop-file-download-frame"></iframe>`;

function shell(drop: string[]): ShellContext {
  const root = document.createElement("div");
  root.innerHTML = screen;
  for (const selector of drop) root.querySelector(selector)?.remove();
  document.body.append(root);
  return { doc: document, root } as unknown as ShellContext;
}

describe("after a render, the focus stays unless a dialog it is not part of lies on top", () => {
  it.each([
    ["picker search, payment entry open above it", "[data-picker-search-input]", [], "[data-payment-entry-amount]"],
    ["payment entry, the topmost dialog", "[data-payment-entry-amount]", [], "[data-payment-entry-amount]"],
    ["picker search, nothing above it", "[data-picker-search-input]", [".payentry-overlay"], "[data-picker-search-input]"],
    ["bill field, picker open above it", "[data-quick-product-search-input]", [".payentry-overlay"], "[data-picker-search-input]"],
    ["history, no overlay after it", '[data-action="close-customer-transactions"]', [".payentry-overlay", '[data-live-section="product-picker"]'], '[data-action="close-customer-transactions"]'],
    ["bill field, history open", "[data-quick-product-search-input]", [".payentry-overlay", '[data-live-section="product-picker"]'], '[data-action="close-customer-transactions"]'],
  ])("%s", (_name, focused, drop, expected) => {
    const ctx = shell(drop);
    ctx.root.querySelector<HTMLElement>(focused)!.focus();
    restoreFocusAfterRender(ctx, rememberFocusedControl(ctx));
    expect(document.activeElement).toBe(ctx.root.querySelector(expected));
  });
});

// Puts a new screen into the root by patching the live elements instead of
// replacing them: an element that stays keeps its focus, caret, selection,
// scroll position and whatever the cashier typed into it.
//
// The screen comes in sections (the frame, each overlay, the hidden frame).
// A section whose markup is the same as in the last render is not touched at
// all; a changed one is parsed on its own and patched element by element.
import morphdom from "morphdom";
import type { SafeHtml } from "../state/html";
import { renderLitSection } from "./litSection";
import { isPageOnlyField, isRevealedPanel } from "./pageFields";

export interface ScreenSection {
  name: string;
  markup: string;
  /** What the markup was written from. */
  fragment?: SafeHtml;
  /** Put into the page by lit-html from the fragment (litSection.ts) instead of patched from the markup. */
  live?: boolean;
  /**
   * A region of the section whose element (found by `selector`) is kept as it
   * is while its inner markup stays the same: `markup` is `before` + `inner` +
   * `after`, and that element holds `inner`.
   */
  region?: { selector: string; before: string; inner: string; after: string };
}

/** Elements that are matched wherever they move inside their section. */
const keyedSelector = [
  "[id]",
  "input",
  "textarea",
  "select",
  "[data-pos-aside-scroll]",
  "[data-invoice-workspace-list]",
  "[data-customer-transactions-scroll]",
  "[data-sales-return-scroll]",
  "[data-key]",
  ".picker-panel",
  ".payentry-panel",
  ".entity-modal-panel",
  ".customer-transactions-panel",
  ".desktop-print-settings",
  ".cash-modal",
].join(",");

const keyedAttributes = ["data-pos-aside-scroll", "data-invoice-workspace-list", "data-customer-transactions-scroll", "data-sales-return-scroll", "data-key"];
const modalPanelClass = /(?:^|\s)(picker-panel|payentry-panel|entity-modal-panel|customer-transactions-panel|desktop-print-settings|cash-modal)(?:\s|$)/;

/**
 * What identifies an element across renders. Fields are named by their
 * markers, so a field that moves (a line added above it, a notice shown
 * before it) is still the same field.
 */
function ownKey(el: Element): string | undefined {
  const id = el.id;
  if (id) return `#${id}`;
  const tag = el.tagName;
  if (tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT") {
    let key = tag;
    for (const attr of Array.from(el.attributes)) {
      if (attr.name.startsWith("data-") || attr.name === "name") key += `|${attr.name}=${attr.value}`;
    }
    return key === tag ? undefined : key;
  }
  for (const name of keyedAttributes) {
    const value = el.getAttribute(name);
    if (value !== null) return `${name}=${value}`;
  }
  const modal = modalPanelClass.exec(el.getAttribute("class") ?? "");
  return modal ? `modal:${modal[1]}` : undefined;
}

/** Keys that name exactly one element of the subtree; a repeated key is dropped, so matching never mixes two elements. */
function keysOf(top: Element): Map<Element, string> {
  const byKey = new Map<string, Element | null>();
  const visit = (el: Element) => {
    const key = ownKey(el);
    if (key !== undefined) byKey.set(key, byKey.has(key) ? null : el);
  };
  visit(top);
  for (const el of Array.from(top.querySelectorAll(keyedSelector))) visit(el);
  const keys = new Map<Element, string>();
  for (const [key, el] of byKey) if (el) keys.set(el, key);
  return keys;
}

const textEntryTypes = new Set(["", "text", "search", "url", "tel", "password", "email", "number"]);

function isTextEntry(el: Element): el is HTMLInputElement | HTMLTextAreaElement {
  if (el.tagName === "TEXTAREA") return true;
  return el.tagName === "INPUT" && textEntryTypes.has((el.getAttribute("type") ?? "").toLowerCase());
}

/**
 * Patches one live element to the new one. A text field keeps what was typed
 * into it while the view renders the same value as before and the field has
 * the focus or lives only in the page; once the view renders another value,
 * that value is shown.
 */
function patchElement(from: Element, to: Element, untouched: { from: Element; to: Element } | null = null): Element {
  const fromKeys = keysOf(from);
  const toKeys = keysOf(to);
  const active = from.ownerDocument.activeElement;
  const kept = new Set<Element>();
  if (untouched) {
    // Matched by key wherever it moves, and never patched: its inner markup is what it shows.
    fromKeys.set(untouched.from, "region");
    toKeys.set(untouched.to, "region");
  }
  return morphdom(from, to, {
    getNodeKey: (node) => (node.nodeType === 1 ? (fromKeys.get(node as Element) ?? toKeys.get(node as Element)) : undefined),
    onBeforeElUpdated(fromEl, toEl) {
      if (untouched && toEl === untouched.to && fromEl === untouched.from) return false;
      // A panel the cashier opened stays open while the view renders it as before.
      if (isRevealedPanel(fromEl) && toEl.hasAttribute("hidden")) toEl.removeAttribute("hidden");
      if (isTextEntry(fromEl) && (fromEl === active || isPageOnlyField(fromEl))) {
        const same =
          fromEl.tagName === "TEXTAREA"
            ? (fromEl as HTMLTextAreaElement).defaultValue === (toEl as HTMLTextAreaElement).defaultValue
            : fromEl.getAttribute("value") === toEl.getAttribute("value");
        if (same) kept.add(fromEl);
      }
      return true;
    },
    // A kept field's attributes are patched; its value is left alone.
    onBeforeElChildrenUpdated: (fromEl) => !kept.has(fromEl),
  }) as Element;
}

/** Parsed into a template, so nothing in it loads or runs until it is placed. */
function parse(doc: Document, markup: string): Node[] {
  const template = doc.createElement("template");
  template.innerHTML = markup;
  return Array.from(template.content.childNodes).filter((n) => n.nodeType !== 3 || (n.nodeValue ?? "").trim() !== "");
}

interface Placed {
  markup: string;
  nodes: Node[];
  region?: { inner: string; element: Element | null };
}

function regionIn(nodes: readonly Node[], selector: string): Element | null {
  if (nodes.length !== 1 || nodes[0].nodeType !== 1) return null;
  const top = nodes[0] as Element;
  return top.matches(selector) ? top : top.querySelector(selector);
}

function replaceSection(root: HTMLElement, olds: readonly Node[], fresh: Node[]): Node[] {
  for (const n of olds) if (n.parentNode === root) root.removeChild(n);
  return fresh;
}

const placedByRoot = new WeakMap<HTMLElement, Map<string, Placed>>();

/**
 * Renders one live section where the last render placed it, leaving every
 * other section untouched: "missing" when it is not in the page as placed
 * (the caller then renders the whole screen), "later" when parts out of view
 * were left for a full render right after the frame (renderLitSection).
 */
export function patchLiveSection(root: HTMLElement, name: string, fragment: SafeHtml, allowLater = false): "missing" | "patched" | "later" {
  const slot = placedByRoot.get(root)?.get(name)?.nodes;
  if (!slot || slot.length !== 1 || slot[0].parentNode !== root || (slot[0] as HTMLElement).dataset?.liveSection !== name) return "missing";
  return renderLitSection(slot[0] as HTMLElement, fragment, allowLater) ? "later" : "patched";
}

export function patchSections(root: HTMLElement, sections: readonly ScreenSection[]): void {
  const before = placedByRoot.get(root) ?? new Map<string, Placed>();
  const after = new Map<string, Placed>();
  const live = (nodes: Node[]) => nodes.every((n) => n.parentNode === root);
  let cursor: Node | null = null;
  for (const section of sections) {
    const old = before.get(section.name);
    let nodes: Node[];
    const region = section.region;
    const keptRegion =
      region && old?.region && old.region.inner === region.inner && old.region.element?.isConnected && old.nodes.length === 1 && live(old.nodes)
        ? old.region.element
        : null;
    if (section.live && section.fragment) {
      // Its own container, which adds no box of its own to the layout.
      let slot = old?.nodes.length === 1 && live(old.nodes) && (old.nodes[0] as HTMLElement).dataset.liveSection === section.name ? (old.nodes[0] as HTMLElement) : null;
      if (!slot) {
        slot = root.ownerDocument.createElement("div");
        slot.dataset.liveSection = section.name;
        slot.style.display = "contents";
      }
      renderLitSection(slot, section.fragment);
      nodes = [slot];
    } else if (old && old.markup === section.markup && live(old.nodes)) {
      nodes = old.nodes;
    } else if (keptRegion && region) {
      // Only the markup around the region is parsed and patched; the region's element stays as it is.
      const fresh = parse(root.ownerDocument, region.before + region.after);
      const target = regionIn(fresh, region.selector);
      nodes = target
        ? [patchElement(old!.nodes[0] as Element, fresh[0] as Element, { from: keptRegion, to: target })]
        : replaceSection(root, old!.nodes, parse(root.ownerDocument, section.markup));
    } else {
      const fresh = parse(root.ownerDocument, section.markup);
      const olds = old && live(old.nodes) ? old.nodes : [];
      const pairs = olds.length === fresh.length && olds.every((n, i) => n.nodeType === 1 && fresh[i].nodeType === 1);
      nodes = pairs ? olds.map((n, i) => patchElement(n as Element, fresh[i] as Element)) : replaceSection(root, olds, fresh);
    }
    for (const n of nodes) {
      const at: Node | null = cursor ? cursor.nextSibling : root.firstChild;
      if (at !== n) root.insertBefore(n, at);
      cursor = n;
    }
    const placed: Placed = { markup: section.live ? "" : section.markup, nodes };
    if (region) placed.region = { inner: region.inner, element: regionIn(nodes, region.selector) };
    after.set(section.name, placed);
  }
  // Whatever else is in the root (sections no longer shown, stray nodes) goes.
  const kept = new Set<Node>();
  for (const placed of after.values()) for (const n of placed.nodes) kept.add(n);
  for (const n of Array.from(root.childNodes)) if (!kept.has(n)) root.removeChild(n);
  placedByRoot.set(root, after);
}

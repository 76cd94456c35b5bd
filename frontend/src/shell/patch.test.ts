// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emptyHtml, html, placesHtml, type SafeHtml } from "../state/html";
import { registerViews } from "./handlers";
import { createTestShell, type TestShell } from "./testing/harness";

let t: TestShell;

beforeEach(() => {
  vi.useFakeTimers();
  t = createTestShell();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function ready(): void {
  t.ctx.vars.screenPhase = "ready";
  t.ctx.render();
}

const $ = <T extends Element = HTMLElement>(selector: string) => t.ctx.root.querySelector<T>(selector) as T;

/** Elements with their attributes and texts, without lit's markers (happy-dom writes an empty template's as the text "<?>"). */
function shape(node: Node): unknown[] {
  const out: unknown[] = [];
  for (const n of Array.from(node.childNodes)) {
    if (n.nodeType === 3 && n.nodeValue && n.nodeValue !== "<?>") {
      if (typeof out[out.length - 1] === "string") out[out.length - 1] += n.nodeValue;
      else out.push(n.nodeValue);
    } else if (n.nodeType === 1) {
      const el = n as Element;
      out.push([el.tagName, ...Array.from(el.attributes, (a) => `${a.name}=${a.value}`).sort(), shape(el)]);
    }
  }
  return out;
}

function type(field: HTMLInputElement, value: string, caret = value.length): void {
  field.value = value;
  field.setSelectionRange(caret, caret);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("the screen is patched, not replaced", () => {
  it("keeps the elements of what did not change, the hidden download frame included", () => {
    ready();
    const body = $("main.desktop-browser-body");
    const quick = $("[data-quick-product-search-input]");
    const frame = $("iframe.desktop-file-download-frame");
    t.ctx.vars.moduleMenuOpen = true; // the title bar alone changes
    t.ctx.render();
    t.ctx.showToast("Saved.", "info"); // an overlay appears before the picker
    t.ctx.render();
    expect($("main.desktop-browser-body")).toBe(body);
    expect($("[data-quick-product-search-input]")).toBe(quick);
    expect($("iframe.desktop-file-download-frame")).toBe(frame);
    expect($(".pos-toast").textContent).toBe("Saved.");
  });

  it("typing in the picker search keeps the field, its focus and its caret while the results change", () => {
    registerViews(t.ctx.registries, {
      productPicker: () =>
        t.ctx.state.showProductPicker
          ? html`<div class="picker-overlay"><div class="picker-panel">
              <input class="pos-text-input" type="text" value="${t.ctx.state.productPickerSearch}" data-picker-search-input="true" data-focus-key="picker-search" />
              <ul>${t.ctx.state.productPickerSearch.split("").map((ch) => html`<li class="picker-card">${ch}</li>`)}</ul>
            </div></div>`
          : html``,
    });
    t.ctx.state.showProductPicker = true;
    ready();
    const field = $<HTMLInputElement>("[data-picker-search-input]");
    field.focus();
    type(field, "pa");
    type(field, "pxa", 2);
    expect($("[data-picker-search-input]")).toBe(field);
    expect(document.activeElement).toBe(field);
    expect([field.selectionStart, field.selectionEnd]).toEqual([2, 2]);
    expect(Array.from(t.ctx.root.querySelectorAll(".picker-card"), (li) => li.textContent)).toEqual(["p", "x", "a"]);
  });

  it("cards of a list that shrinks leave the page and come back patched with the new products when it grows", () => {
    // What each search shows: ids of the listed products, or a message.
    let shown: number[] | string = [];
    let picker: SafeHtml = emptyHtml;
    const card = (id: number) =>
      html`<article class="picker-card" data-picker-product="${id}"><h4 title="P${id}">P${id}</h4><input type="text" value="" data-batch-search-input="true" data-product-id="${id}" />${html`<button type="button" data-action="${id % 2 ? "fifo-add" : "toggle-batches"}" data-product-id="${id}"${id % 3 ? emptyHtml : html` disabled`}>${id % 2 ? "Add to Bill" : "Choose Inventory"}</button>`}</article>`;
    registerViews(t.ctx.registries, {
      productPicker: () => {
        const list = typeof shown === "string" ? [] : shown;
        const message = typeof shown === "string" ? html`<p class="picker-empty">${shown}</p>` : emptyHtml;
        picker = html`<div class="picker-panel"><input type="text" value="${t.ctx.state.productPickerSearch}" data-picker-search-input="true" data-focus-key="picker-search" /><div class="picker-results">${message}${placesHtml(list.map(card), 6)}</div></div>`;
        return picker;
      },
    });
    t.ctx.state.showProductPicker = true;
    ready();
    const field = $<HTMLInputElement>("[data-picker-search-input]");
    field.focus();
    const seen = new Set<Element>();
    const steps: Array<[string, number[] | string]> = [
      ["pr", [1, 2, 3, 4, 5, 6]],
      ["pro", [7, 8]],
      ["prod", 'No products matched "prod".'],
      ["pr", [9, 10, 11, 12, 13, 14]],
      ["p", "Type at least 2 characters."],
      ["pr", [1, 3, 5, 7, 9, 11, 13, 15]],
    ];
    for (const [text, ids] of steps) {
      shown = ids;
      type(field, text);
      const results = $(".picker-results");
      // The page holds exactly what the markup says, nothing left over from an earlier list.
      const written = document.createElement("template");
      written.innerHTML = picker.toString();
      expect(shape(results)).toEqual(shape(written.content.querySelector(".picker-results") as Element));
      const cards = Array.from(results.querySelectorAll("article"));
      expect(cards.map((c) => c.getAttribute("data-picker-product"))).toEqual(typeof ids === "string" ? [] : ids.map(String));
      for (const c of cards) {
        const id = Number(c.getAttribute("data-picker-product"));
        const button = c.querySelector("button") as HTMLButtonElement;
        expect([c.querySelector("h4")?.textContent, button.textContent, button.dataset.action, button.dataset.productId, button.disabled]).toEqual([
          `P${id}`,
          id % 2 ? "Add to Bill" : "Choose Inventory",
          id % 2 ? "fifo-add" : "toggle-batches",
          String(id),
          id % 3 === 0,
        ]);
      }
      expect(results.querySelectorAll("button, input")).toHaveLength(cards.length * 2);
      expect(document.activeElement).toBe(field);
      expect([field.selectionStart, field.selectionEnd]).toEqual([text.length, text.length]);
      cards.forEach((c) => seen.add(c));
    }
    // Six places were ever built for the lists of up to six; only the two cards past them are new.
    expect(seen.size).toBe(8);
  });

  it("a key in the picker's search renders the picker alone; the next full render draws what changed elsewhere", () => {
    let salesBuilt = 0;
    registerViews(t.ctx.registries, {
      sales: () => {
        salesBuilt += 1;
        return html`<p class="bill-note">${t.ctx.state.customerName}</p>`;
      },
      productPicker: () =>
        t.ctx.state.showProductPicker
          ? html`<div class="picker-panel"><form class="pos-field-scope"><input type="text" value="${t.ctx.state.productPickerSearch}" data-picker-search-input="true" data-focus-key="picker-search" /></form><p class="picker-empty">${t.ctx.state.productPickerSearch}</p></div>`
          : html``,
    });
    t.ctx.state.showProductPicker = true;
    ready();
    const built = salesBuilt;
    const field = $<HTMLInputElement>("[data-picker-search-input]");
    field.focus();
    t.ctx.state.customerName = "Asha";
    type(field, "pa");
    expect(salesBuilt).toBe(built);
    expect($(".picker-empty").textContent).toBe("pa");
    expect(document.activeElement).toBe(field);
    t.ctx.render();
    expect($(".bill-note").textContent).toBe("Asha");
    // Enter in a field's own form never sends the page anywhere.
    const submit = new Event("submit", { bubbles: true, cancelable: true });
    field.form?.dispatchEvent(submit);
    expect(submit.defaultPrevented).toBe(true);
  });

  it("the picker's search field follows the view when it renders another text, else keeps what is typed", () => {
    registerViews(t.ctx.registries, {
      productPicker: () =>
        html`<div class="picker-overlay"><div class="picker-panel"${t.ctx.state.showProductPicker ? emptyHtml : html` hidden`}>
          <input class="pos-text-input" type="text" value="${t.ctx.state.productPickerSearch}" data-picker-search-input="true" />
          <p class="picker-note" title="${t.ctx.state.notice}">${t.ctx.state.notice}</p>
        </div></div>`,
    });
    t.ctx.state.showProductPicker = true;
    ready();
    const field = $<HTMLInputElement>("[data-picker-search-input]");
    field.focus();
    field.value = "typed";
    t.ctx.state.notice = "<b>Heartbeat</b>";
    t.ctx.render();
    expect(field.value).toBe("typed");
    expect($(".picker-note").textContent).toBe("<b>Heartbeat</b>");
    expect(t.ctx.root.querySelector(".picker-note b")).toBeNull();
    // Back to the search: the view renders the billing screen's text.
    t.ctx.state.productPickerSearch = "paracetamol";
    t.ctx.render();
    expect($("[data-picker-search-input]")).toBe(field);
    expect(field.value).toBe("paracetamol");
    expect(field.getAttribute("value")).toBe("paracetamol");
    // Hidden and shown again through a value written into the tag.
    t.ctx.state.showProductPicker = false;
    t.ctx.render();
    expect($(".picker-panel").hidden).toBe(true);
  });

  it("a quantity being typed survives a render of something else; a committed one shows what the bill holds", () => {
    const lines = ["l1"];
    let quantity = "2";
    registerViews(t.ctx.registries, {
      sales: () => html`<table><tbody>${lines.map(
        (id) => html`<tr><td><input class="pos-qty-input" type="number" value="${id === "l1" ? quantity : "1"}" data-qty-input="${id}" /></td></tr>`,
      )}</tbody></table>`,
    });
    ready();
    const qty = $<HTMLInputElement>('[data-qty-input="l1"]');
    qty.focus();
    qty.value = "25";
    t.ctx.showToast("Heartbeat.", "info");
    t.ctx.render();
    expect(qty.value).toBe("25");
    // A line added above it moves the field; it is still the same, focused field.
    lines.unshift("l0");
    t.ctx.render();
    expect($('[data-qty-input="l1"]')).toBe(qty);
    expect(document.activeElement).toBe(qty);
    expect(qty.value).toBe("25");
    // The bill now holds a clamped quantity: that is what the field shows.
    quantity = "20";
    t.ctx.render();
    expect(qty.value).toBe("20");
  });

  it("keeps the aside's scroll position and moves it when a handler resets the position", () => {
    registerViews(t.ctx.registries, {
      sales: () => html`<aside class="pos-aside" data-pos-aside-scroll="true"><p>${t.ctx.state.notice}</p></aside>`,
    });
    ready();
    const aside = $("[data-pos-aside-scroll]");
    aside.scrollTop = 120;
    aside.dispatchEvent(new Event("scroll"));
    t.ctx.state.notice = "Changed.";
    t.ctx.render();
    expect($("[data-pos-aside-scroll]")).toBe(aside);
    expect(t.ctx.vars.posAsideScrollTop).toBe(120);
    expect(aside.scrollTop).toBe(120);
    t.ctx.vars.posAsideScrollTop = 0;
    t.ctx.render();
    expect(aside.scrollTop).toBe(0);
  });

  it("text from data stays text after a patch", () => {
    const hostile = '<img src=x onerror="alert(1)"><script>alert(2)</script>';
    registerViews(t.ctx.registries, { sales: () => html`<p class="note" title="${hostile}">${t.ctx.state.notice}</p>` });
    ready();
    t.ctx.state.notice = hostile;
    t.ctx.render();
    expect($(".note").textContent).toBe(hostile);
    expect($(".note").getAttribute("title")).toBe(hostile);
    expect(t.ctx.root.querySelector("img, script")).toBeNull();
  });
});

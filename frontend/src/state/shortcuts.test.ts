import { describe, expect, it } from "vitest";
import { makeOfflineReference, randomBase36 } from "./references";
import { isEscapeKey, normalizeShortcut, parsePaymentMode, paymentModeForShortcut, shortcutFromKeyEvent, shortcutLabel } from "./shortcuts";

describe("shortcuts", () => {
  it.each([
    [{ key: "!", code: "Digit1", shiftKey: true }, "SHIFT+1"],
    [{ key: "K", code: "KeyK", ctrlKey: true, altKey: true, shiftKey: true }, "CTRL+ALT+SHIFT+K"],
    [{ key: "n", code: "KeyN", altKey: true }, "ALT+N"],
    [{ key: "F2", code: "F2" }, "F2"],
    [{ key: "Enter", code: "Enter" }, "ENTER"],
    [{ key: "ф", code: "KeyA" }, "A"],
  ])("%j -> %s", (event, text) => {
    expect(shortcutFromKeyEvent(event)).toBe(text);
  });

  it.each([
    [{ key: "Escape" }, true],
    [{ key: "Esc" }, true],
    [{ code: "Escape" }, true],
    [{ keyCode: 27 }, true],
    [{ key: "Enter", keyCode: 13 }, false],
  ])("isEscapeKey(%j) = %s", (event, escape) => {
    expect(isEscapeKey(event)).toBe(escape);
  });

  const state = { posPaymentShortcuts: { cash: "f2", card: "F3", upi: "ENTER", credit: null } };
  it.each([
    ["F2", "Cash"],
    [" f3 ", "Card"],
    ["ENTER", null],
    ["F5", null],
    ["", null],
  ])("paymentModeForShortcut(%j) = %j", (key, mode) => {
    expect(paymentModeForShortcut(key, state)).toBe(mode);
  });

  it("normalises texts and payment modes", () => {
    expect(normalizeShortcut("  alt+n ")).toBe("ALT+N");
    expect(normalizeShortcut("   ")).toBeNull();
    expect(normalizeShortcut(null)).toBeNull();
    expect(shortcutLabel(null)).toBe("");
    expect(parsePaymentMode("UPI")).toBe("UPI");
    expect(parsePaymentMode("Exchange")).toBe("Exchange");
    expect(parsePaymentMode("upi")).toBeNull();
  });
});

describe("makeOfflineReference", () => {
  it("has the local date and five base-36 characters", () => {
    const now = new Date(2024, 6, 5, 23, 59);
    for (let i = 0; i < 200; i += 1) expect(makeOfflineReference(now)).toMatch(/^OFF-20240705-[0-9A-Z]{5}$/);
  });

  it("keeps its full length even when the random source gives zeros", () => {
    expect(makeOfflineReference(new Date(2024, 0, 1), (b) => b.fill(0))).toBe("OFF-20240101-00000");
  });

  it("draws again for bytes that would bias the alphabet", () => {
    let call = 0;
    const fill = (b: Uint8Array) => {
      b.fill(call === 0 ? 255 : 35);
      call += 1;
      return b;
    };
    expect(randomBase36(3, fill)).toBe("ZZZ");
  });
});

import { describe, expect, it } from "vitest";
import { pathId, positiveSafeId } from "./pathIds";

describe("ids in request paths", () => {
  it.each([
    [42, 42],
    ["42", 42],
    [" 7 ", 7],
    [0, null],
    [-3, null],
    [1.5, null],
    [2 ** 53, null],
    ["12/../13", null],
    ["1e3", null],
    ["", null],
    [null, null],
    [Number.NaN, null],
  ])("%j gives %j", (value, expected) => {
    expect(positiveSafeId(value)).toBe(expected);
  });

  it("refuses before anything is sent, with a sentence", () => {
    expect(pathId(9, "invoice")).toBe("9");
    expect(() => pathId("5?x=1", "invoice")).toThrow("The invoice id is not valid, so nothing was sent.");
  });
});

import { describe, expect, it } from "vitest";
import { formatStateLabel, gstStates, normalizeStateCode, stateCodeFromGstin } from "./gstStates";

const table: Array<[string, string, string | null]> = [
  ["01", "Jammu & Kashmir", "jk"], ["02", "Himachal Pradesh", "hp"], ["03", "Punjab", "pb"], ["04", "Chandigarh", "ch"],
  ["05", "Uttarakhand", "uk"], ["06", "Haryana", "hr"], ["07", "Delhi", "dl"], ["08", "Rajasthan", "rj"],
  ["09", "Uttar Pradesh", "up"], ["10", "Bihar", "br"], ["11", "Sikkim", "sk"], ["12", "Arunachal Pradesh", "ar"],
  ["13", "Nagaland", "nl"], ["14", "Manipur", "mn"], ["15", "Mizoram", "mz"], ["16", "Tripura", "tr"],
  ["17", "Meghalaya", "ml"], ["18", "Assam", "as"], ["19", "West Bengal", "wb"], ["20", "Jharkhand", "jh"],
  ["21", "Odisha", "od"], ["22", "Chhattisgarh", "cg"], ["23", "Madhya Pradesh", "mp"], ["24", "Gujarat", "gj"],
  ["26", "Dadra & Nagar Haveli and Daman & Diu", null], ["27", "Maharashtra", "mh"], ["29", "Karnataka", "ka"],
  ["30", "Goa", "ga"], ["31", "Lakshadweep", "ld"], ["32", "Kerala", "kl"], ["33", "Tamil Nadu", "tn"],
  ["34", "Puducherry", "py"], ["35", "Andaman & Nicobar Islands", "an"], ["36", "Telangana", "ts"],
  ["37", "Andhra Pradesh", "ap"], ["38", "Ladakh", "la"], ["97", "Other Territory", null],
];

describe("gstStates", () => {
  it("holds the 37 rows in order", () => {
    expect(gstStates.map((s) => [s.code, s.label])).toEqual(table.map(([c, l]) => [c, l]));
  });

  it.each(table)("%s %s is found by code, name, abbreviation and label", (code, label, abbr) => {
    expect(normalizeStateCode(code)).toBe(code);
    expect(normalizeStateCode(label)).toBe(code);
    expect(normalizeStateCode(label.toUpperCase())).toBe(code);
    expect(normalizeStateCode(`${code}-${label}`)).toBe(code);
    if (abbr) expect(normalizeStateCode(abbr.toUpperCase())).toBe(code);
    expect(formatStateLabel(code)).toBe(`${code} - ${label}`);
  });

  it.each([
    ["00", ""], ["25", ""], ["28", ""], ["", ""], [null, ""], [undefined, ""], ["99", ""], ["xx", ""],
    ["7", "07"], ["07 Delhi", "07"], ["123", "12"], ["32-Kerala", "32"], ["kerala", "32"], ["KL", "32"],
    ["tamil nadu", "33"], ["Tamil-Nadu", "33"], [" 9 ", "09"], [32, "32"], ["dadra and nagar haveli and daman and diu", ""],
    ["Dadra & Nagar Haveli and Daman & Diu", "26"], ["dnhdd", ""],
  ])("normalizeStateCode(%j) = %j", (input, code) => {
    expect(normalizeStateCode(input)).toBe(code);
  });

  it("reads the state of a GSTIN and labels unknown codes as empty", () => {
    expect(stateCodeFromGstin(" 32ABCDE1234F1Z5")).toBe("32");
    expect(stateCodeFromGstin("25ABCDE1234F1Z5")).toBe("");
    expect(formatStateLabel("28")).toBe("");
  });
});

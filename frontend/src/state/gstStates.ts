// The GST state table and state-code normalisation.
export interface GstState {
  code: string;
  label: string;
}

const rows: Array<[string, string, string | null]> = [
  ["01", "Jammu & Kashmir", "jk"],
  ["02", "Himachal Pradesh", "hp"],
  ["03", "Punjab", "pb"],
  ["04", "Chandigarh", "ch"],
  ["05", "Uttarakhand", "uk"],
  ["06", "Haryana", "hr"],
  ["07", "Delhi", "dl"],
  ["08", "Rajasthan", "rj"],
  ["09", "Uttar Pradesh", "up"],
  ["10", "Bihar", "br"],
  ["11", "Sikkim", "sk"],
  ["12", "Arunachal Pradesh", "ar"],
  ["13", "Nagaland", "nl"],
  ["14", "Manipur", "mn"],
  ["15", "Mizoram", "mz"],
  ["16", "Tripura", "tr"],
  ["17", "Meghalaya", "ml"],
  ["18", "Assam", "as"],
  ["19", "West Bengal", "wb"],
  ["20", "Jharkhand", "jh"],
  ["21", "Odisha", "od"],
  ["22", "Chhattisgarh", "cg"],
  ["23", "Madhya Pradesh", "mp"],
  ["24", "Gujarat", "gj"],
  ["26", "Dadra & Nagar Haveli and Daman & Diu", null],
  ["27", "Maharashtra", "mh"],
  ["29", "Karnataka", "ka"],
  ["30", "Goa", "ga"],
  ["31", "Lakshadweep", "ld"],
  ["32", "Kerala", "kl"],
  ["33", "Tamil Nadu", "tn"],
  ["34", "Puducherry", "py"],
  ["35", "Andaman & Nicobar Islands", "an"],
  ["36", "Telangana", "ts"],
  ["37", "Andhra Pradesh", "ap"],
  ["38", "Ladakh", "la"],
  ["97", "Other Territory", null],
];

export const gstStates: readonly GstState[] = Object.freeze(rows.map(([code, label]) => Object.freeze({ code, label })));

const byCode = new Map(rows.map(([code, label]) => [code, label]));
const byAbbreviation = new Map(rows.filter(([, , abbr]) => abbr !== null).map(([code, , abbr]) => [abbr as string, code]));
const lettersOnly = (text: string) => text.toLowerCase().replace(/[^a-z]/g, "");
const byLetters = new Map(rows.map(([code, label]) => [lettersOnly(label), code]));

/** A two-digit state code from a code, "07 Delhi", an abbreviation or a name; else empty text. */
export function normalizeStateCode(value: unknown): string {
  const text = value === null || value === undefined ? "" : String(value).trim();
  if (text === "") return "";
  const digits = /^\d{1,2}/.exec(text);
  if (digits) {
    const code = digits[0].padStart(2, "0");
    if (byCode.has(code)) return code;
  }
  const letters = lettersOnly(text);
  if (letters === "") return "";
  return byAbbreviation.get(letters) ?? byLetters.get(letters) ?? "";
}

export function stateCodeFromGstin(gstin: unknown): string {
  const text = gstin === null || gstin === undefined ? "" : String(gstin).trim();
  return normalizeStateCode(text.slice(0, 2));
}

/** "32 - Kerala", or empty text for an unknown state. */
export function formatStateLabel(value: unknown): string {
  const code = normalizeStateCode(value);
  return code === "" ? "" : `${code} - ${byCode.get(code)}`;
}

export function stateLabel(code: unknown): string {
  return byCode.get(normalizeStateCode(code)) ?? "";
}

// Small texts the cash views share.
import { parseDateValue } from "../../state/dates";
import { roundMoney, toFiniteNumber } from "../../state/money";

const grouping = new Intl.NumberFormat("en-IN", { maximumFractionDigits: 2 });

/** "Rs. 2,000": a note or coin in Indian digit grouping. */
export function denominationLabel(value: number): string {
  return `Rs. ${grouping.format(value)}`;
}

/** Two-digit hour and minute of a time, or empty text. */
export function clockTime(value: unknown): string {
  const d = parseDateValue(value);
  return d ? d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }) : "";
}

export function amountOf(value: unknown): number {
  return roundMoney(toFiniteNumber(value));
}

/** The class that marks a signed figure: below 0, above 0, or none. */
export function signClass(value: number): string {
  const r = roundMoney(value);
  return r < 0 ? "is-negative" : r > 0 ? "is-positive" : "";
}

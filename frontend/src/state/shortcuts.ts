// Keyboard shortcut texts and payment-mode keys.
import type { PaymentMode } from "./types";

/** The parts of a keyboard event the rules read; a DOM KeyboardEvent fits. */
export interface KeyLike {
  key?: string | null;
  code?: string | null;
  ctrlKey?: boolean;
  altKey?: boolean;
  shiftKey?: boolean;
  keyCode?: number;
  which?: number;
}

export function normalizeShortcut(text: unknown): string | null {
  if (text === null || text === undefined) return null;
  const t = String(text).trim().toUpperCase();
  return t === "" ? null : t;
}

/** "CTRL+ALT+SHIFT+K": the physical key decides the main part, so layout and Shift do not change it. */
export function shortcutFromKeyEvent(event: KeyLike): string {
  const code = typeof event.code === "string" ? event.code : "";
  let main: string | null;
  const letter = /^Key([A-Za-z])$/.exec(code);
  const digit = /^Digit([0-9])$/.exec(code);
  if (letter) main = letter[1].toUpperCase();
  else if (digit) main = digit[1];
  else main = normalizeShortcut(event.key);
  const parts: string[] = [];
  if (event.ctrlKey) parts.push("CTRL");
  if (event.altKey) parts.push("ALT");
  if (event.shiftKey) parts.push("SHIFT");
  if (main) parts.push(main);
  return parts.join("+");
}

export function isEscapeKey(event: KeyLike): boolean {
  const key = normalizeShortcut(event.key);
  if (key === "ESCAPE" || key === "ESC") return true;
  if (event.code === "Escape") return true;
  return event.keyCode === 27 || event.which === 27;
}

export interface ShortcutState {
  posPaymentShortcuts: { cash: string | null; card: string | null; upi: string | null; credit: string | null };
}

/** Only function keys choose a payment mode, so Enter never does even when configured. */
export function paymentModeForShortcut(key: unknown, state: ShortcutState): PaymentMode | null {
  const k = normalizeShortcut(key);
  if (!k || !k.startsWith("F")) return null;
  const s = state.posPaymentShortcuts;
  const table: Array<[string | null, PaymentMode]> = [
    [normalizeShortcut(s.cash), "Cash"],
    [normalizeShortcut(s.card), "Card"],
    [normalizeShortcut(s.upi), "UPI"],
    [normalizeShortcut(s.credit), "Credit"],
  ];
  for (const [shortcut, mode] of table) {
    if (shortcut !== null && shortcut === k) return mode;
  }
  return null;
}

export function shortcutLabel(text: unknown): string {
  return normalizeShortcut(text) ?? "";
}

const paymentModeNames: readonly PaymentMode[] = ["Cash", "Card", "UPI", "Credit", "Exchange"];

export function parsePaymentMode(text: unknown): PaymentMode | null {
  return typeof text === "string" && (paymentModeNames as readonly string[]).includes(text) ? (text as PaymentMode) : null;
}

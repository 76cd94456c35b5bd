// A file name from a server answer made safe to save. The extension is fixed
// by what the file is, never by what the server calls it; no folder parts,
// control, bidi or reserved characters, no extension a file manager would run,
// no device names, and at most 255 bytes, cut between characters. The host
// applies the same rules again before it writes into Downloads.

export const MAX_NAME_BYTES = 255;

/** Extensions that make a file manager run, open as a program or mount the file. */
export const RUNNABLE_EXTENSIONS = new Set([
  "app", "appimage", "application", "apk", "bash", "bat", "bin", "chm", "cmd", "com", "command", "cpl", "deb", "desktop",
  "dll", "dmg", "drv", "exe", "gadget", "hlp", "hta", "img", "inf", "iso", "jar", "js", "jse", "lnk", "msc", "msi", "msp",
  "mst", "ocx", "php", "pif", "pkg", "pl", "ps1", "psd1", "psm1", "py", "pyw", "rb", "reg", "rpm", "run", "scf", "scr",
  "sh", "sys", "url", "vbe", "vbs", "vhd", "vhdx", "ws", "wsc", "wsf", "wsh",
]);

export type FileKind = "pdf";

const NOT_PDF = "The file is not a PDF document, so it was not saved.";

/** Raised when the bytes are not the kind of file they were fetched as. */
export class FileKindError extends Error {
  constructor(message = NOT_PDF) {
    super(message);
    this.name = "FileKindError";
  }
}

/** The kind of file its first bytes show; nothing for anything the program does not save. */
export function fileKindOf(head: Uint8Array): FileKind | null {
  const pdf = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"
  return head.length >= pdf.length && pdf.every((b, i) => head[i] === b) ? "pdf" : null;
}

// Controls, formats (bidi overrides, invisible marks), line and paragraph
// separators and lone surrogates; the two joiners that scripts and emoji need stay.
const INVISIBLE = /(?![\u200c\u200d])[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}]/gu;
const RESERVED = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;
const encoder = new TextEncoder();

function byteLength(text: string): number {
  return encoder.encode(text).length;
}

function graphemes(text: string): string[] {
  if (typeof Intl !== "undefined" && "Segmenter" in Intl) {
    return Array.from(new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text), (s) => s.segment);
  }
  return Array.from(text);
}

const trimStem = (stem: string): string => stem.replace(/^[\s.]+/, "").replace(/[\s.]+$/, "");

/** The longest start of `stem`, cut between characters, with which `stem + suffix` fits `maxBytes`. */
export function fitStem(stem: string, suffix: string, maxBytes: number): string {
  let room = maxBytes - byteLength(suffix);
  if (byteLength(stem) <= room) return stem;
  let out = "";
  for (const g of graphemes(stem)) {
    const size = byteLength(g);
    if (size > room) break;
    out += g;
    room -= size;
  }
  return trimStem(out);
}

export function safeDownloadName(
  name: string,
  kind: FileKind = "pdf",
  fallbackStem = "invoice",
  maxBytes = MAX_NAME_BYTES,
): string {
  let text = String(name ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (cut >= 0) text = text.slice(cut + 1);
  text = text.replace(INVISIBLE, "").replace(/[<>:"|?*]/g, "_").trim();
  const [first, ...rest] = text.split(".");
  const parts = [first, ...rest.filter((p) => p.trim() !== "" && !RUNNABLE_EXTENSIONS.has(p.trim().toLowerCase()))];
  while (parts.length > 1 && parts[parts.length - 1].trim().toLowerCase() === kind) parts.pop();
  let stem = trimStem(parts.join("."));
  if (stem === "") stem = fallbackStem;
  if (RESERVED.test(stem)) stem = `_${stem}`;
  const suffix = `.${kind}`;
  return `${fitStem(stem, suffix, maxBytes) || fallbackStem}${suffix}`;
}

// A file name from a server answer made safe to save: no folder parts, "..",
// control or reserved characters, no device names. The host applies the same
// rules again before it writes into Downloads.
const RESERVED = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;

export function safeDownloadName(name: string, fallback = "invoice.pdf"): string {
  let text = String(name ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  if (cut >= 0) text = text.slice(cut + 1);
  // eslint-disable-next-line no-control-regex
  text = text.replace(/[\u0000-\u001f\u007f]/g, "").replace(/[<>:"|?*]/g, "_").trim();
  text = text.replace(/^\.+/, "").replace(/[. ]+$/, "").trim();
  if (RESERVED.test(text)) text = `_${text}`;
  if (text.length > 150) {
    const dot = text.lastIndexOf(".");
    const ext = dot > 0 ? text.slice(dot + 1, dot + 11) : "";
    text = text.slice(0, 150 - (ext ? ext.length + 1 : 0)) + (ext ? `.${ext}` : "");
  }
  return text === "" ? fallback : text;
}

// Saving a made or fetched file: into Downloads through the host in the desktop
// program (so "downloaded" is said only once the file exists), else through the
// page's own download of an object URL.
import { invoke, isDesktop } from "../platform/bridge";
import { FileKindError, fileKindOf, safeDownloadName } from "./fileNames";

export interface SavedFile {
  fileName: string;
  path?: string;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/** Clicks a hidden anchor with the object URL; the URL is released after a minute. */
export function downloadThroughPage(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement("a");
  anchor.href = url;
  anchor.download = fileName;
  anchor.style.display = "none";
  document.body.appendChild(anchor);
  try {
    anchor.click();
  } finally {
    anchor.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }
}

/**
 * Resolves with the name the file was saved under (the host may have made it
 * unique or safe). The name's extension follows what the bytes are; a file of
 * no kind the program saves is refused with a FileKindError.
 */
export async function saveFile(blob: Blob, requestedName: string, desktop: boolean = isDesktop()): Promise<SavedFile> {
  const kind = fileKindOf(new Uint8Array(await blob.slice(0, 8).arrayBuffer()));
  if (!kind) throw new FileKindError();
  const fileName = safeDownloadName(requestedName, kind);
  if (!desktop) {
    downloadThroughPage(blob, fileName);
    return { fileName };
  }
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const saved = await invoke<{ path?: unknown; fileName?: unknown }>("plugin:printing|save_download", {
    fileName,
    dataBase64: bytesToBase64(bytes),
  });
  const name = typeof saved?.fileName === "string" && saved.fileName !== "" ? saved.fileName : fileName;
  return { fileName: name, path: typeof saved?.path === "string" ? saved.path : undefined };
}

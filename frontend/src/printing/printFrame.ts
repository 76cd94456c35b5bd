// The hidden print frame of the browser run. It hangs off document.body, not
// the rendered root, so a render between preparing and printing cannot drop it.
// Sandboxed without scripts: a server document's script never runs in it.
export const PRINT_FRAME_ID = "desktop-invoice-print-frame";
export const PRINT_FRAME_HIDDEN = "display:none; width:100vw; height:100vh; border:0; position:fixed; inset:0; background:#fff;";

export function ensurePrintFrame(doc: Document = document): HTMLIFrameElement | null {
  if (!doc.body) return null;
  const existing = doc.body.querySelector<HTMLIFrameElement>(`:scope > iframe#${PRINT_FRAME_ID}`);
  if (existing) return existing;
  const frame = doc.createElement("iframe");
  frame.id = PRINT_FRAME_ID;
  frame.title = "Desktop Invoice Print Frame";
  frame.setAttribute("style", PRINT_FRAME_HIDDEN);
  // Same origin so the page may call print(); no allow-scripts.
  frame.setAttribute("sandbox", "allow-same-origin allow-modals");
  doc.body.appendChild(frame);
  return frame;
}

/** Loads the document into the frame; the handler runs once. A later call replaces both. */
export function loadIntoFrame(frame: HTMLIFrameElement, html: string, onLoaded: () => void): void {
  frame.onload = () => {
    frame.onload = null;
    onLoaded();
  };
  frame.srcdoc = html;
}

/** Resolves when the document's fonts are ready and each image has loaded or failed. */
export async function documentSettled(doc: Document | null | undefined): Promise<void> {
  if (!doc) return;
  try {
    await (doc as Document & { fonts?: FontFaceSet }).fonts?.ready;
  } catch {
    // fonts are a nicety
  }
  const images = Array.from(doc.images ?? []);
  await Promise.all(
    images.map((img) =>
      img.complete
        ? Promise.resolve()
        : new Promise<void>((resolve) => {
            img.addEventListener("load", () => resolve(), { once: true });
            img.addEventListener("error", () => resolve(), { once: true });
          }),
    ),
  );
}

export const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

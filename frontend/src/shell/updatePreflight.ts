// Before the point of sale starts, the desktop build looks for a newer
// version and installs it; skipping, or any failure, lets the POS start.
import { isDesktop } from "../platform/bridge";
import { check as checkForUpdate, type DownloadEvent } from "../platform/updater";
import { withTimeout } from "../tenant/timeout";

export interface PreflightUpdate {
  version: string;
  download(onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(): Promise<void>;
  close(): Promise<void>;
}

export interface PreflightDeps {
  isDesktop: () => boolean;
  check: (options: { timeout: number }) => Promise<PreflightUpdate | null>;
  doc: Document;
}

export const UPDATE_CHECK_TIMEOUT_MS = 5_000;
export const UPDATE_WARNING_MS = 12_000;
export const UPDATE_WARNING_TEXT =
  "The desktop update could not be installed. You can keep working; it will retry next time the app starts.";

const defaultDeps = (): PreflightDeps => ({ isDesktop, check: checkForUpdate, doc: document });

function showWarning(doc: Document): void {
  const note = doc.createElement("div");
  note.className = "desktop-update-warning";
  note.setAttribute("role", "alert");
  note.textContent = UPDATE_WARNING_TEXT;
  doc.body.appendChild(note);
  setTimeout(() => note.remove(), UPDATE_WARNING_MS);
}

function renderCard(root: HTMLElement, doc: Document): { status: HTMLElement; skip: HTMLButtonElement } {
  // Built node by node: the version text later goes in as text, never as markup.
  const block = doc.createElement("div");
  block.className = "desktop-update-preflight";
  block.setAttribute("role", "status");
  const card = doc.createElement("div");
  card.className = "desktop-update-preflight__card";
  const heading = doc.createElement("h1");
  heading.textContent = "Talvex Desktop";
  const status = doc.createElement("p");
  status.setAttribute("data-update-status", "");
  status.textContent = "Checking for an update...";
  const skip = doc.createElement("button");
  skip.type = "button";
  skip.setAttribute("data-update-skip", "");
  skip.textContent = "Continue to POS";
  card.append(heading, status, skip);
  block.append(card);
  root.replaceChildren(block);
  return { status, skip };
}

/** Resolves when the POS has been started, or when the installer has taken over. */
export async function runUpdatePreflight(
  root: HTMLElement,
  start: () => void,
  deps: PreflightDeps = defaultDeps(),
): Promise<void> {
  if (!deps.isDesktop()) {
    start();
    return;
  }
  let started = false;
  let skipped = false;
  let update: PreflightUpdate | null = null;
  const startOnce = () => {
    if (started) return;
    started = true;
    start();
  };
  const { status, skip } = renderCard(root, deps.doc);
  skip.addEventListener("click", () => {
    skipped = true;
    startOnce();
  });

  try {
    // The host bounds the check too; this keeps a silent host from holding the POS back.
    update = await withTimeout(deps.check({ timeout: UPDATE_CHECK_TIMEOUT_MS }), UPDATE_CHECK_TIMEOUT_MS, `The update check took longer than ${UPDATE_CHECK_TIMEOUT_MS} ms.`);
    if (skipped || !update) {
      startOnce();
      return;
    }
    const version = update.version;
    status.textContent = `Downloading Talvex Desktop ${version}...`;
    let downloaded = 0;
    let total = 0;
    await update.download((event) => {
      if (event.event === "Started") total = Number(event.data?.contentLength) || 0;
      else if (event.event === "Progress") downloaded += Number(event.data?.chunkLength) || 0;
      if (total > 0 && !skipped) {
        const percent = Math.min(100, Math.floor((downloaded / total) * 100));
        status.textContent = `Downloading Talvex Desktop ${version}: ${percent}%`;
      }
    });
    if (skipped) return;
    status.textContent = `Installing Talvex Desktop ${version}...`;
    skip.disabled = true;
    await update.install();
    startOnce();
  } catch (error) {
    console.error("Desktop update check or installation failed", error);
    if (!skipped) {
      const hadUpdate = update !== null;
      startOnce();
      if (hadUpdate) showWarning(deps.doc);
    }
  } finally {
    if (update) {
      try {
        await update.close();
      } catch {
        // a failed close changes nothing for the cashier
      }
    }
  }
}

// The one local preference, printing in colour, and its dialog.
import { printSettingsKey } from "../state/constants";
import { emptyHtml, html, type SafeHtml } from "../state/html";
import type { PrintingContext } from "./context";

export function renderPrintSettingsDialog(ctx: Pick<PrintingContext, "vars">): SafeHtml {
  if (!ctx.vars.printSettingsOpen) return emptyHtml;
  const color = ctx.vars.printSettings.color !== false;
  return html`<div class="cash-modal-backdrop">
    <section class="cash-modal desktop-print-settings" role="dialog" aria-modal="true" aria-labelledby="desktop-print-settings-title">
      <header class="cash-modal__header">
        <h2 id="desktop-print-settings-title">Print Settings</h2>
        <button type="button" id="print-settings-close" data-focus-key="print-settings-close" aria-label="Close" data-action="close-print-settings">×</button>
      </header>
      <p class="desktop-print-settings__help">Bills use the invoice template, paper size, margins, colors and logos configured in web POS. The installed Windows app prints to the Windows default printer.</p>
      <label class="desktop-print-setting-row" for="desktop-print-color">
        <span><strong>Print in color</strong><small>Turn off for grayscale output.</small></span>
        <input type="checkbox" id="desktop-print-color"${color ? html` checked` : ""}>
      </label>
      <p class="desktop-print-settings__note">Printer destination: Windows default printer</p>
      <footer class="cash-modal__footer">
        <button type="button" class="secondary" data-action="close-print-settings">Cancel</button>
        <button type="button" class="primary" data-action="save-print-settings">Save</button>
      </footer>
    </section>
  </div>`;
}

export function savePrintSettings(ctx: PrintingContext, root: ParentNode = document): void {
  const checkbox = root.querySelector<HTMLInputElement>("#desktop-print-color");
  const color = checkbox ? checkbox.checked : true;
  ctx.vars.printSettings = { color };
  try {
    (ctx.storage === undefined ? window.localStorage : ctx.storage)?.setItem(printSettingsKey, JSON.stringify({ color }));
  } catch (error) {
    console.error("Desktop print settings could not be stored", error);
  }
  ctx.vars.printSettingsOpen = false;
  ctx.setPendingFocus("print-settings-button");
  ctx.showToast("Print settings saved.", "info");
  ctx.render();
}

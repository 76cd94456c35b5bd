// The print settings dialog, until the printing subsystem registers its own.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import type { ShellContext } from "../context";

export function renderDefaultPrintSettings(ctx: ShellContext): SafeHtml {
  if (!ctx.vars.printSettingsOpen) return emptyHtml;
  const color = ctx.vars.printSettings.color !== false;
  return html`<div class="desktop-modal-backdrop">
    <div class="desktop-print-settings" role="dialog" aria-modal="true" aria-label="Print settings">
      <h2 class="desktop-print-settings__title">Print settings</h2>
      <label class="desktop-print-settings__option"><input type="checkbox" id="desktop-print-color" ${color ? "checked" : ""} /> Print in colour</label>
      <div class="desktop-print-settings__actions">
        <button type="button" class="pos-outline-button" data-action="close-print-settings">Close</button>
        <button type="button" class="payentry-primary" data-action="save-print-settings">Save</button>
      </div>
    </div>
  </div>`;
}

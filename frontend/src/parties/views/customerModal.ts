// The "Add Customer" dialog with its fields and their messages.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { gstStates, normalizeStateCode } from "../../state/gstStates";
import type { PartiesViewContext } from "./context";

const optional = html` <small class="entity-modal-optional">(optional)</small>`;

function fieldError(ctx: PartiesViewContext, field: string): SafeHtml {
  const message = ctx.vars.newCustomerErrors[field];
  return message ? html`<p class="entity-modal-error" data-error-for="${field}">${message}</p>` : emptyHtml;
}

function field(ctx: PartiesViewContext, label: SafeHtml | string, key: string, control: SafeHtml): SafeHtml {
  const invalid = Boolean(ctx.vars.newCustomerErrors[key]);
  return html`<label class="entity-modal-field${invalid ? " is-invalid" : ""}"><span class="entity-modal-label">${label}</span>${control}${fieldError(ctx, key)}</label>`;
}

export function renderCustomerModal(ctx: PartiesViewContext): SafeHtml {
  const { vars } = ctx;
  if (!vars.customerCreateOpen) return emptyHtml;
  const form = vars.newCustomerForm;
  const busy = ctx.busy.customer;
  const off = busy ? html` disabled` : emptyHtml;
  const chosen = normalizeStateCode(form.state);
  return html`<div class="entity-modal-overlay">
    <section class="entity-modal-panel" role="dialog" aria-modal="true" aria-labelledby="entity-modal-title">
      <header class="entity-modal-head">
        <div><h3 id="entity-modal-title">Add Customer</h3><p>Create a new customer directly from the POS screen.</p></div>
        <button type="button" class="pos-icon-button" data-action="close-customer-modal" title="Close add customer"${off}>&times;</button>
      </header>
      <div class="entity-modal-body">
        <div class="entity-modal-grid">
          ${field(ctx, "Customer Name", "name", html`<input class="pos-text-input" type="text" autocomplete="off" value="${form.name}" data-new-customer-name="true" data-focus-key="customer-modal-name"${off} />`)}
          ${field(ctx, "Phone Number", "phone", html`<input class="pos-text-input" type="tel" inputmode="numeric" autocomplete="off" value="${form.phone}" data-new-customer-phone="true"${off} />`)}
        </div>
        ${field(ctx, html`Email${optional}`, "email", html`<input class="pos-text-input" type="email" autocomplete="off" value="${form.email}" data-new-customer-email="true"${off} />`)}
        <div class="entity-modal-grid">
          ${field(ctx, html`GSTIN${optional}`, "gstNo", html`<input class="pos-text-input entity-modal-gstin" type="text" autocomplete="off" maxlength="15" value="${form.gstNo}" data-new-customer-gstin="true"${off} />`)}
          ${field(
            ctx,
            html`State${optional}`,
            "state",
            html`<select class="pos-select" data-new-customer-state="true"${off}>
              <option value=""${chosen === "" ? html` selected` : emptyHtml}>Select state / union territory</option>
              ${gstStates.map((s) => html`<option value="${s.code}"${s.code === chosen ? html` selected` : emptyHtml}>${s.code} - ${s.label}</option>`)}
            </select>`,
          )}
        </div>
        <label class="entity-modal-field"><span class="entity-modal-label">Address</span><textarea class="pos-text-input entity-modal-address" rows="3" data-new-customer-address="true"${off}>${form.address}</textarea></label>
      </div>
      <footer class="entity-modal-actions">
        <button type="button" class="pos-outline-button" data-action="close-customer-modal"${off}>Cancel</button>
        <button type="button" class="pos-primary-button" data-action="save-customer"${off}>${busy ? "Saving..." : "Save Customer"}</button>
      </footer>
    </section>
  </div>`;
}

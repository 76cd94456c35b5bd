// The aside's party sections: customer, place of supply, patient and doctor.
import { emptyHtml, html, type SafeHtml } from "../../state/html";
import { formatPoints } from "../../state/money";
import { gstStates, normalizeStateCode } from "../../state/gstStates";
import { normalizeSearchText } from "../../state/search";
import { getSelectedCustomer, getSelectedDoctor } from "../../checkout/clamps";
import type { SalesViewContext } from "./context";
import { canQuickCreateCustomer, canQuickCreateDoctor, customerSuggestions, doctorSuggestions } from "./parties";

const required = html`<span class="required">*</span>`;

export function billStarted(ctx: SalesViewContext): boolean {
  const s = ctx.state;
  return s.cart.length > 0 || s.selectedCustomerId !== null || s.patientName.trim() !== "" || s.doctorName.trim() !== "";
}

export function hasRxLine(ctx: SalesViewContext): boolean {
  return ctx.state.cart.some((line) => line.rxRequired);
}

function inputClass(danger: boolean): string {
  return danger ? "pos-text-input pos-text-input--danger" : "pos-text-input";
}

export function renderCustomerSection(ctx: SalesViewContext): SafeHtml {
  const { state, vars } = ctx;
  const customer = getSelectedCustomer(ctx);
  const card = customer
    ? html`<div class="pos-party-card">
        <div class="pos-party-card__text"><strong title="${customer.name}">${customer.name}</strong><span>Phone: ${customer.phone || "-"}</span><span>Loyalty Balance: ${formatPoints(customer.loyaltyPointsBalance)} pts</span></div>
        <div class="pos-party-card__actions">
          <button type="button" class="pos-outline-button is-small" data-action="open-customer-transactions">Prev Txn</button>
          <button type="button" class="pos-icon-button" data-action="edit-customer-search" title="Change customer">&#9998;</button>
          <button type="button" class="pos-icon-button" data-action="clear-customer" title="Clear customer">&times;</button>
        </div>
      </div>`
    : emptyHtml;
  let search: SafeHtml = emptyHtml;
  if (vars.customerSearchOpen || !customer) {
    const suggestions = customerSuggestions(ctx);
    const typed = normalizeSearchText(state.customerName).length >= 2;
    const quick = canQuickCreateCustomer(ctx);
    search = html`<input class="${inputClass(billStarted(ctx) && !customer)}" type="text" autocomplete="off" placeholder="Search customer by phone or name" value="${state.customerName}" data-customer-input="true" />
      ${suggestions.length > 0
        ? html`<ul class="pos-suggestions">${suggestions.map(
            (c) => html`<li><button type="button" class="pos-suggestion" data-action="select-customer" data-customer-id="${c.id}" title="${c.name}"><strong>${c.name}</strong><span>${c.phone}</span><span>Points: ${formatPoints(c.loyaltyPointsBalance)}</span></button></li>`,
          )}</ul>`
        : !customer && typed
          ? html`<p class="pos-empty-note">No matching customers found.</p>`
          : emptyHtml}
      ${quick ? html`<button type="button" class="pos-link-button" data-action="create-customer">+ Add ${state.customerName.trim()} as new customer</button>` : emptyHtml}`;
  }
  return html`<section class="pos-aside-section pos-aside-section--customer">
    <div class="pos-aside-section__head"><h4>Customer ${required}</h4><button type="button" class="pos-outline-button is-small" data-action="use-default-customer">Default</button></div>
    ${card}${search}
  </section>`;
}

export function renderPlaceOfSupply(ctx: SalesViewContext): SafeHtml {
  const editing = ctx.vars.placeOfSupplyEditing;
  const current = normalizeStateCode(ctx.state.placeOfSupply);
  return html`<section class="pos-aside-section pos-aside-section--supply">
    <div class="pos-aside-section__head"><h4>Place of Supply ${required}</h4><button type="button" class="pos-icon-button" data-action="edit-place-of-supply" title="Change place of supply">&#9998;</button></div>
    <select class="pos-select" data-place-of-supply="true"${editing ? emptyHtml : html` disabled`}>
      <option value=""${current === "" ? html` selected` : emptyHtml}>Select state / union territory</option>
      ${gstStates.map((s) => html`<option value="${s.code}"${s.code === current ? html` selected` : emptyHtml}>${s.code} - ${s.label}</option>`)}
    </select>
    <p class="pos-field-note">Uses the selected customer's state, or the store state when unavailable. Use the pencil to change it for this invoice.</p>
  </section>`;
}

export function renderPatientSection(ctx: SalesViewContext): SafeHtml {
  const { state, vars } = ctx;
  const started = billStarted(ctx);
  const rx = hasRxLine(ctx);
  const doctor = getSelectedDoctor(ctx);
  const doctorCard = doctor
    ? html`<div class="pos-party-card">
        <div class="pos-party-card__text"><strong title="${doctor.name}">${doctor.name}</strong>${doctor.specialty ? html`<span title="${doctor.specialty}">${doctor.specialty}</span>` : emptyHtml}${doctor.phone ? html`<span>${doctor.phone}</span>` : emptyHtml}</div>
        <div class="pos-party-card__actions">
          <button type="button" class="pos-icon-button" data-action="edit-doctor-search" title="Change doctor">&#9998;</button>
          <button type="button" class="pos-icon-button" data-action="clear-doctor" title="Clear doctor">&times;</button>
        </div>
      </div>`
    : emptyHtml;
  let doctorSearch: SafeHtml = emptyHtml;
  if (vars.doctorSearchOpen || !doctor) {
    const suggestions = doctorSuggestions(ctx);
    const typed = normalizeSearchText(state.doctorName).length >= 2;
    const name = state.doctorName.trim() || "Doctor";
    doctorSearch = html`<input class="${inputClass(started && rx && state.doctorName.trim() === "")}" type="text" autocomplete="off" placeholder="Search doctor by name or phone" value="${state.doctorName}" data-doctor-input="true" />
      ${suggestions.length > 0
        ? html`<ul class="pos-suggestions">${suggestions.map(
            (d) => html`<li><button type="button" class="pos-suggestion" data-action="select-doctor" data-doctor-id="${d.id}" title="${d.name}"><strong>${d.name}</strong><span>${d.specialty}</span><span>${d.phone}</span></button></li>`,
          )}</ul>`
        : typed && !doctor
          ? html`<p class="pos-empty-note">No matching doctors found. You can continue with the typed name.</p>`
          : emptyHtml}
      <button type="button" class="pos-link-button" data-action="create-doctor"${canQuickCreateDoctor(ctx) ? emptyHtml : html` disabled`}>+ Add ${name} as new doctor</button>`;
  }
  return html`<section class="pos-aside-section pos-aside-section--patient">
    <h4>Patient Details</h4>
    <div class="pos-aside-section__head"><label class="pos-field-label">Patient Name ${required}</label>
      <span class="pos-inline-actions"><button type="button" class="pos-outline-button is-small" data-action="copy-customer-to-patient">Use Customer</button><button type="button" class="pos-icon-button" data-action="clear-patient" title="Clear patient"${state.patientName === "" ? html` hidden` : emptyHtml}>&times;</button></span></div>
    <input class="${inputClass(started && state.patientName.trim() === "")}" type="text" autocomplete="off" value="${state.patientName}" data-patient-input="true" />
    <div class="pos-aside-section__head"><label class="pos-field-label">Doctor Name ${rx ? required : emptyHtml}</label><button type="button" class="pos-outline-button is-small" data-action="use-default-doctor">Default</button></div>
    ${doctorCard}${doctorSearch}
  </section>`;
}

// Creating customers and doctors for the bill: on the tenant server when it
// can be reached, else as local profiles that travel with the bills using them.
// A create whose answer is lost is sent again under the same key, so the
// server makes it once; a local profile is made only when the server was
// known to be out of reach before anything was sent.
import { emptyCustomerForm, type NewCustomerForm } from "../state/appVariables";
import { normalizeStateCode } from "../state/gstStates";
import { isActiveScope, resetCustomerFormVars } from "../state/scope";
import type { Customer, Doctor } from "../state/types";
import { LOCAL_PROFILE_MIN_ID } from "../store/masterTypes";
import { toCustomer, toDoctor } from "../sync/mappers";
import type { CustomerRecord, DoctorRecord } from "../sync/serverTypes";
import { isDesktopTenantSessionError } from "../tenant/errors";
import { newIdempotencyKey } from "../tenant/pathIds";
import { canReachTenant, type CreatedRecord, type PartiesContext, type PartySession } from "./context";
import { canQuickCreateCustomer, canQuickCreateDoctor } from "./rules";
import { applyCustomerToBill } from "./selection";
import { gstinStateCode, validateNewCustomer } from "./validation";

export const LOCAL_ADDRESS = "Created locally in the desktop POS shell";
export const LOCAL_SPECIALTY = "General Physician";
export const MSG_CUSTOMER_SUSPENDED = "Customer creation is unavailable while this tenant is suspended.";
export const MSG_DOCTOR_SUSPENDED = "Doctor creation is unavailable while this tenant is suspended.";
export const MSG_CUSTOMER_UNCONFIRMED =
  "The tenant did not confirm the new customer. Save Customer again to retry; it will not be added twice.";
export const MSG_DOCTOR_UNCONFIRMED =
  "The tenant did not confirm the new doctor. Add the doctor again to retry; it will not be added twice.";

type Kind = "customer" | "doctor";

function warn(ctx: PartiesContext, text: string): void {
  ctx.state.notice = text;
  ctx.hooks.showToast(text, "warning");
}

/** No answer, the client's time-out or a server failure: the write may or may not have happened. */
export function isUnconfirmed(error: unknown): boolean {
  if (!isDesktopTenantSessionError(error)) return true;
  return error.code !== "invalid_answer" && error.status >= 500;
}

/** Sends a create, again under the same key while its outcome is unknown. */
async function sendCreate(
  ctx: PartiesContext,
  kind: Kind,
  body: unknown,
  send: (key: string) => Promise<CreatedRecord>,
  stillWanted: () => boolean,
): Promise<CreatedRecord> {
  const text = JSON.stringify(body);
  let pending = ctx.pending[kind];
  if (!pending || pending.body !== text) {
    pending = { body: text, key: newIdempotencyKey() };
    ctx.pending[kind] = pending;
  }
  const sleep = ctx.hooks.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  let lastError: unknown = null;
  for (let attempt = 0; attempt < Math.max(1, ctx.createAttempts); attempt += 1) {
    if (attempt > 0) {
      await sleep(ctx.createRetryDelayMs);
      if (!stillWanted()) break;
    }
    try {
      const record = await send(pending.key);
      ctx.pending[kind] = null;
      return record;
    } catch (error) {
      lastError = error;
      if (!isUnconfirmed(error)) {
        ctx.pending[kind] = null;
        throw error;
      }
    }
  }
  throw lastError;
}

/**
 * One create, once at a time: on the server when it can be reached (a server
 * refusal or an unconfirmed outcome is shown, nothing is made locally), else
 * as a local profile.
 */
async function runCreate(
  ctx: PartiesContext,
  kind: Kind,
  scope: string,
  how: {
    body: unknown;
    send(session: PartySession, key: string): Promise<CreatedRecord>;
    adopt(record: CreatedRecord): Promise<void>;
    local(): Promise<void>;
    unconfirmed: string;
  },
): Promise<void> {
  const { vars, hooks } = ctx;
  const session = ctx.session();
  ctx.busy[kind] = true;
  hooks.render();
  try {
    if (!session || !canReachTenant(ctx)) {
      await how.local();
      return;
    }
    try {
      const record = await sendCreate(ctx, kind, how.body, (key) => how.send(session, key), () => isActiveScope(vars, scope));
      if (!isActiveScope(vars, scope)) return;
      await how.adopt(record);
    } catch (error) {
      if (!isActiveScope(vars, scope)) return;
      if (isUnconfirmed(error)) {
        console.error(`Desktop ${kind} create got no answer`, error);
        warn(ctx, how.unconfirmed);
      } else {
        warn(ctx, (error as Error).message);
      }
    }
  } finally {
    ctx.busy[kind] = false;
    if (isActiveScope(vars, scope)) hooks.render();
  }
}

/** A local profile id: the time in milliseconds, past every local id seen so far. */
export function nextLocalId(ctx: PartiesContext, list: ReadonlyArray<{ id: number }>): number {
  const highest = list.reduce((max, r) => (Number(r.id) >= LOCAL_PROFILE_MIN_ID ? Math.max(max, Number(r.id)) : max), 0);
  const id = Math.max(ctx.hooks.now().getTime(), ctx.lastLocalId + 1, highest + 1, LOCAL_PROFILE_MIN_ID);
  ctx.lastLocalId = id;
  return id;
}

const text = (value: unknown): string => (typeof value === "string" ? value : value === null || value === undefined ? "" : String(value));

// ---- The add-customer form ----

export function openNewCustomerModal(ctx: PartiesContext): void {
  if (canQuickCreateCustomer(ctx)) openCustomerForm(ctx, ctx.state.customerName.trim());
}

export function openCustomerForm(ctx: PartiesContext, phone = ""): void {
  const { vars, state, hooks } = ctx;
  vars.customerCreateOpen = true;
  vars.newCustomerErrors = {};
  vars.newCustomerForm = { ...emptyCustomerForm(), phone: (phone || state.customerName).trim() };
  hooks.setPendingFocus("customer-modal-name");
  hooks.render();
}

export function resetCustomerForm(ctx: PartiesContext): void {
  resetCustomerFormVars(ctx.vars);
}

/** While its save runs the form stays open. */
export function closeCustomerModal(ctx: PartiesContext): void {
  if (ctx.busy.customer) return;
  ctx.vars.customerCreateOpen = false;
  resetCustomerForm(ctx);
  ctx.hooks.setPendingFocus("customer-input");
  ctx.hooks.render();
}

const formFields: Record<string, keyof NewCustomerForm> = {
  name: "name",
  phone: "phone",
  email: "email",
  gstNo: "gstNo",
  state: "state",
  address: "address",
};

export function setNewCustomerField(ctx: PartiesContext, field: string, value: string): void {
  const key = formFields[field];
  if (!key) return;
  const form = ctx.vars.newCustomerForm;
  form[key] = key === "gstNo" ? value.toUpperCase() : key === "state" ? normalizeStateCode(value) : value;
  delete ctx.vars.newCustomerErrors[key];
}

// ---- Saving a customer ----

/** The server's record with the texts the front-end form relies on. */
function withTexts(record: CreatedRecord) {
  return { ...record, name: record.name.trim(), phone: text(record.phone), address: text(record.address), is_default: record.is_default === true };
}

function customerFromRecord(record: CreatedRecord): Customer {
  return toCustomer(withTexts(record) as unknown as CustomerRecord);
}

/** Local profiles the server's record took the place of: they must not come back from the cache. */
function localIdsReplaced(replaced: ReadonlyArray<{ id: number }>, keptId: number): number[] {
  return replaced.filter((r) => r.id >= LOCAL_PROFILE_MIN_ID && r.id !== keptId).map((r) => r.id);
}

/** Stores the lists after a server record joined them; the notice says when the cache could not follow. */
async function persistAdopted(ctx: PartiesContext, scope: string, kind: Kind, name: string, save: () => Promise<void>): Promise<void> {
  try {
    await save();
    if (!isActiveScope(ctx.vars, scope)) return;
    ctx.hooks.showToast(ctx.state.notice, "info");
  } catch (error) {
    console.error(`Failed to persist refreshed ${kind} master data`, error);
    if (!isActiveScope(ctx.vars, scope)) return;
    warn(ctx, `${name} is ready for this invoice, but local ${kind} cache refresh failed.`);
  }
  ctx.hooks.scheduleAutosave();
}

async function adoptServerCustomer(ctx: PartiesContext, customer: Customer, scope: string): Promise<void> {
  const { state, vars, hooks } = ctx;
  const phone = String(customer.phone ?? "").trim();
  const replaced = state.customers.filter((c) => c.id === customer.id || (phone !== "" && String(c.phone ?? "").trim() === phone));
  state.customers = [customer, ...state.customers.filter((c) => !replaced.includes(c))];
  applyCustomerToBill(ctx, customer, "zero");
  vars.customerCreateOpen = false;
  resetCustomerForm(ctx);
  hooks.setPendingFocus("use-customer");
  state.notice = `${customer.name} is ready for this invoice.`;
  const removedLocal = localIdsReplaced(replaced, customer.id);
  await persistAdopted(ctx, scope, "customer", customer.name, async () => {
    await ctx.store.replaceCustomers(state.customers);
    if (removedLocal.length > 0) await ctx.store.removeLocalProfiles(removedLocal, []);
  });
}

async function createLocalCustomer(ctx: PartiesContext, request: NewCustomerForm, scope: string): Promise<void> {
  const { state, vars, hooks } = ctx;
  const customer = { id: nextLocalId(ctx, state.customers), name: request.name, phone: request.phone } as Record<string, unknown>;
  if (request.email !== "") customer.email = request.email;
  if (request.gstNo !== "") customer.gstNo = request.gstNo;
  if (request.state !== "") customer.state = request.state;
  Object.assign(customer, { loyaltyPointsBalance: 0, address: request.address || LOCAL_ADDRESS, isDefault: false });
  const local = customer as unknown as Customer;
  state.customers = [local, ...state.customers];
  applyCustomerToBill(ctx, local, "zero");
  vars.customerCreateOpen = false;
  resetCustomerForm(ctx);
  hooks.setPendingFocus("use-customer");
  state.notice = `${local.name} is ready for this invoice in local-only mode.`;
  let tone: "info" | "warning" = "info";
  try {
    await ctx.store.replaceCustomers(state.customers);
  } catch (error) {
    console.error("Failed to persist local customer master data", error);
    if (!isActiveScope(vars, scope)) return;
    state.notice = `${local.name} is ready for this invoice, but local customer save failed.`;
    tone = "warning";
  }
  if (!isActiveScope(vars, scope)) return;
  hooks.showToast(state.notice, tone);
  hooks.scheduleAutosave();
}

export async function saveNewCustomer(ctx: PartiesContext): Promise<void> {
  const { state, vars, hooks } = ctx;
  if (ctx.busy.customer) return;
  if (state.connection === "suspended") {
    hooks.showToast(MSG_CUSTOMER_SUSPENDED, "warning");
    return;
  }
  const errors = validateNewCustomer(vars.newCustomerForm, { customers: state.customers, phoneDigits: state.customerPhoneDigits });
  vars.newCustomerErrors = errors as Record<string, string>;
  if (Object.keys(errors).length > 0) {
    hooks.render();
    return;
  }
  const scope = vars.operationalScope;
  if (!scope) return;
  const form = vars.newCustomerForm;
  const gstNo = form.gstNo.trim().toUpperCase();
  const request: NewCustomerForm = {
    name: form.name.trim(),
    phone: form.phone.trim(),
    email: form.email.trim(),
    gstNo,
    state: normalizeStateCode(form.state) || gstinStateCode(gstNo),
    address: form.address.trim(),
  };
  await runCreate(ctx, "customer", scope, {
    body: request,
    send: (session, key) => ctx.client.createCustomer(session, request, key),
    adopt: (record) => adoptServerCustomer(ctx, customerFromRecord(record), scope),
    local: () => createLocalCustomer(ctx, request, scope),
    unconfirmed: MSG_CUSTOMER_UNCONFIRMED,
  });
}

// ---- Creating a doctor from the search ----

function doctorFromRecord(record: CreatedRecord): Doctor {
  return toDoctor(withTexts(record) as unknown as DoctorRecord);
}

function chooseDoctor(ctx: PartiesContext, doctor: Doctor): void {
  ctx.state.selectedDoctorId = doctor.id;
  ctx.state.doctorName = doctor.name;
  ctx.vars.doctorSearchOpen = false;
  ctx.hooks.setPendingFocus("discount-input");
}

async function adoptServerDoctor(ctx: PartiesContext, doctor: Doctor, scope: string): Promise<void> {
  const { state } = ctx;
  const name = doctor.name.trim().toLowerCase();
  const replaced = state.doctors.filter((d) => d.id === doctor.id || String(d.name ?? "").trim().toLowerCase() === name);
  state.doctors = [doctor, ...state.doctors.filter((d) => !replaced.includes(d))];
  chooseDoctor(ctx, doctor);
  state.notice = `${doctor.name} is ready for this invoice.`;
  const removedLocal = localIdsReplaced(replaced, doctor.id);
  await persistAdopted(ctx, scope, "doctor", doctor.name, async () => {
    await ctx.store.replaceDoctors(state.doctors);
    if (removedLocal.length > 0) await ctx.store.removeLocalProfiles([], removedLocal);
  });
}

async function createLocalDoctor(ctx: PartiesContext, name: string, scope: string): Promise<void> {
  const { state, vars, hooks } = ctx;
  const doctor: Doctor = {
    id: nextLocalId(ctx, state.doctors),
    name,
    phone: "",
    address: LOCAL_ADDRESS,
    specialty: LOCAL_SPECIALTY,
    isDefault: false,
  };
  state.doctors = [doctor, ...state.doctors];
  chooseDoctor(ctx, doctor);
  state.notice = `Local doctor profile created for ${name}.`;
  try {
    await ctx.store.replaceDoctors(state.doctors);
  } catch (error) {
    console.error("Failed to persist local doctor master data", error);
    if (!isActiveScope(vars, scope)) return;
    warn(ctx, `${name} was created, but local doctor save failed.`);
  }
  if (!isActiveScope(vars, scope)) return;
  hooks.scheduleAutosave();
}

export async function createDoctorFromSearch(ctx: PartiesContext): Promise<void> {
  const { state, vars, hooks } = ctx;
  if (ctx.busy.doctor || !canQuickCreateDoctor(ctx)) return;
  const name = state.doctorName.trim();
  if (state.connection === "suspended") {
    hooks.showToast(MSG_DOCTOR_SUSPENDED, "warning");
    return;
  }
  const scope = vars.operationalScope;
  if (!scope) return;
  await runCreate(ctx, "doctor", scope, {
    body: { name },
    send: (session, key) => ctx.client.createDoctor(session, { name }, key),
    adopt: (record) => adoptServerDoctor(ctx, doctorFromRecord(record), scope),
    local: () => createLocalDoctor(ctx, name, scope),
    unconfirmed: MSG_DOCTOR_UNCONFIRMED,
  });
}

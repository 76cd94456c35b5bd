// Customer and doctor creation.
import { fail, invalid } from '../errors.mjs';
import { nextId, permissionsFor, recordChange } from '../state.mjs';
import { text } from '../util.mjs';

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const GSTIN = /^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z][1-9A-Z]Z[0-9A-Z]$/;
// The GST state and union-territory codes a GSTIN may begin with.
const STATE_CODES = new Set(
  Array.from({ length: 38 }, (_, i) => String(i + 1).padStart(2, '0')).filter((c) => c !== '25' && c !== '28').concat('97'),
);

function createCustomer(ctx) {
  const { tenant, user } = ctx.session;
  if (!permissionsFor(tenant, user).customers_create) throw fail(403, 'You are not allowed to create customers.', { code: 'forbidden' });
  const body = ctx.body || {};
  const name = text(body.name);
  const phone = text(body.phone);
  const email = text(body.email);
  const gst = text(body.gst_no).toUpperCase();
  const state = text(body.state);
  const errors = {};
  const digits = Number(tenant.settings.customer_phone_digits) || 0;
  if (!name) errors.name = ['The name field is required.'];
  if (!phone) errors.phone = ['The phone field is required.'];
  else if (!/^\d+$/.test(phone) || (digits && phone.length !== digits)) errors.phone = [`The phone must be ${digits || 'only'} digits.`];
  else if (tenant.customers.some((c) => text(c.phone) === phone)) errors.phone = ['The phone has already been taken.'];
  if (email && !EMAIL.test(email)) errors.email = ['The email must be a valid email address.'];
  if (gst && !STATE_CODES.has(gst.slice(0, 2))) errors.gst_no = ['The GSTIN must begin with a valid Indian state code.'];
  else if (gst && !GSTIN.test(gst)) errors.gst_no = ['Enter a valid 15-character GSTIN.'];
  if (state && !STATE_CODES.has(state)) errors.state = ['Select a valid state or union territory.'];
  else if (state && gst && STATE_CODES.has(gst.slice(0, 2)) && gst.slice(0, 2) !== state) {
    errors.state = ['The selected state must match the state code in the GSTIN.'];
  }
  if (Object.keys(errors).length) throw invalid(errors);
  const id = nextId(ctx.state, 'customer');
  const customer = {
    id, customer_code: `C${id}`, name, phone, email: email || null, gst_no: gst || null,
    state: state || '', loyalty_points_balance: 0, address: text(body.address), is_default: false,
  };
  tenant.customers.push(customer);
  recordChange(tenant, 'customers', 'upsert', id);
  return { status: 201, body: { customer: { ...customer } } };
}

function createDoctor(ctx) {
  const { tenant, user } = ctx.session;
  if (!permissionsFor(tenant, user).doctors_create) throw fail(403, 'You are not allowed to create doctors.', { code: 'forbidden' });
  const body = ctx.body || {};
  const name = text(body.name);
  if (!name) throw invalid({ name: ['The name field is required.'] });
  const existing = tenant.doctors.find((d) => d.name.toLowerCase() === name.toLowerCase());
  if (existing) return { status: 200, body: { doctor: { ...existing } } };
  const id = nextId(ctx.state, 'doctor');
  const doctor = { id, name, phone: text(body.phone), address: text(body.address), specialty: '', is_default: false };
  tenant.doctors.push(doctor);
  recordChange(tenant, 'doctors', 'upsert', id);
  return { status: 201, body: { doctor: { ...doctor } } };
}

export const partyRoutes = [
  { method: 'POST', path: '/desktop/customers', handler: createCustomer },
  { method: 'POST', path: '/desktop/doctors', handler: createDoctor },
];

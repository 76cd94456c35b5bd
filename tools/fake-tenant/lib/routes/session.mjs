// Sign-in, sign-out, context, store choice and register claims.
import { fail, invalid, suspendedBody, HttpError } from '../errors.mjs';
import {
  findUserByEmail, storeById, bootstrapPayload, statusPayload, nextId, latestClaim,
  registerForDevice, approveClaim,
} from '../state.mjs';
import { newToken, nowIso, pairingCode, text } from '../util.mjs';

function login(ctx) {
  const body = ctx.body || {};
  const errors = {};
  if (!text(body.email)) errors.email = ['The email field is required.'];
  if (typeof body.password !== 'string' || body.password === '') errors.password = ['The password field is required.'];
  if (!text(body.device_id)) errors.device_id = ['The device id field is required.'];
  if (Object.keys(errors).length) throw invalid(errors);
  const found = findUserByEmail(ctx.state, body.email);
  if (!found || found.user.password !== body.password) {
    throw invalid({ email: ['These credentials do not match our records.'] });
  }
  if (found.tenant.suspended) throw new HttpError(403, suspendedBody());
  const { tenant, user } = found;
  const lastStore = storeById(tenant, user.last_store_id);
  const token = newToken();
  const session = {
    token, tenant, user,
    device_id: text(body.device_id), device_name: text(body.device_name),
    platform: text(body.platform), app_version: text(body.app_version),
    store_id: lastStore && lastStore.active ? lastStore.id : null,
    created_at: nowIso(),
  };
  ctx.state.sessions.set(token, session);
  return { status: 200, body: bootstrapPayload(ctx.state, session, { auth: { token } }) };
}

function logout(ctx) {
  ctx.state.sessions.delete(ctx.session.token);
  return { status: 200, body: { message: 'Signed out.' } };
}

function chooseStore(ctx) {
  const storeId = Number(ctx.body?.store_id);
  const { tenant, user } = ctx.session;
  if (!Number.isSafeInteger(storeId) || storeId <= 0) throw invalid({ store_id: ['The store id field is required.'] });
  const store = storeById(tenant, storeId);
  if (!store || !user.store_ids.includes(storeId)) throw fail(404, 'Store not found.');
  if (!store.active) throw invalid({ store_id: ['This store is not active.'] });
  ctx.session.store_id = storeId;
  user.last_store_id = storeId;
  return { status: 200, body: bootstrapPayload(ctx.state, ctx.session) };
}

function requireStore(ctx) {
  if (!ctx.session.store_id) throw fail(409, 'Select a store first.', { code: 'store_required' });
  return ctx.session.store_id;
}

function requestClaim(ctx) {
  const storeId = requireStore(ctx);
  const { tenant } = ctx.session;
  const deviceId = text(ctx.body?.device_id) || ctx.session.device_id;
  if (!deviceId) throw invalid({ device_id: ['The device id field is required.'] });
  // The claim belongs to the device the session signed in with.
  ctx.session.device_id = deviceId;
  const reg = registerForDevice(tenant, storeId, deviceId);
  const current = latestClaim(tenant, storeId, deviceId);
  if (!(reg && reg.status === 'active') && !(current && current.status === 'pending')) {
    const claim = {
      id: nextId(ctx.state, 'claim'), store_id: storeId, device_id: deviceId,
      device_name: text(ctx.body?.device_name), platform: text(ctx.body?.platform),
      app_version: text(ctx.body?.app_version), status: 'pending', pairing_code: pairingCode(),
      created_at: nowIso(), user_id: ctx.session.user.id,
    };
    tenant.claims.push(claim);
    scheduleAutoApproval(ctx.state, tenant, claim, ctx.options);
  }
  return { status: 200, body: bootstrapPayload(ctx.state, ctx.session) };
}

/** The demo approves a pending claim by itself after `autoApproveMs`, counted from the claim. */
function scheduleAutoApproval(state, tenant, claim, options) {
  if (!(options.autoApproveMs > 0) || claim.status !== 'pending') return;
  const waited = Date.now() - (Date.parse(claim.created_at) || Date.now());
  const timer = setTimeout(() => {
    if (claim.status !== 'pending') return;
    approveClaim(state, tenant, claim);
    options.changed?.();
  }, Math.max(0, options.autoApproveMs - waited));
  timer.unref();
}

/** After a restart from a saved state: the claims still pending get their timers again. */
export function resumeAutoApprovals(state, options) {
  for (const tenant of state.tenants) {
    for (const claim of tenant.claims) scheduleAutoApproval(state, tenant, claim, options);
  }
}

function claimStatus(ctx) {
  requireStore(ctx);
  const deviceId = text(ctx.query.get('device_id')) || ctx.session.device_id;
  return { status: 200, body: bootstrapPayload(ctx.state, { ...ctx.session, device_id: deviceId }) };
}

export const sessionRoutes = [
  { method: 'POST', path: '/desktop/auth/login', auth: false, handler: login },
  { method: 'POST', path: '/desktop/auth/logout', handler: logout },
  { method: 'GET', path: '/desktop/bootstrap', handler: (ctx) => ({ status: 200, body: bootstrapPayload(ctx.state, ctx.session) }) },
  { method: 'GET', path: '/desktop/status', handler: (ctx) => ({ status: 200, body: statusPayload(ctx.state, ctx.session) }) },
  { method: 'POST', path: '/desktop/store', handler: chooseStore },
  { method: 'POST', path: '/desktop/register-claims', handler: requestClaim },
  { method: 'GET', path: '/desktop/register-claims/status', handler: claimStatus },
];

export { requireStore };

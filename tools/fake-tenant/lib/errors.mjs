export class HttpError extends Error {
  constructor(status, body) {
    super(body?.message || `HTTP ${status}`);
    this.status = status;
    this.body = body;
  }
}

export function fail(status, message, extra = {}) {
  return new HttpError(status, { message, ...extra });
}

/** 422 with field errors, the way the register reads validation answers. */
export function invalid(errors, message) {
  const first = Object.values(errors)[0]?.[0];
  return new HttpError(422, { message: message || first || 'The given data was invalid.', errors });
}

export const suspendedBody = () => ({
  message: 'Access to this tenant has been suspended. Contact your administrator.',
  code: 'tenant_suspended',
});

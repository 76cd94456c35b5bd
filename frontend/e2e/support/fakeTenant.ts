// The fake tenant server, started inside the Playwright worker.
import { startFakeTenantServer, type FakeTenant } from "../../src/tenant/testing/fakeTenant";

export { DEMO_EMAIL, DEMO_PASSWORD } from "../../src/tenant/testing/fakeTenant";
export type RunningTenant = FakeTenant;

export function startTenant(options: { autoApproveMs?: number } = {}): Promise<RunningTenant> {
  return startFakeTenantServer(options);
}

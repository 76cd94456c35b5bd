// The session against the fake tenant server over real HTTP.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { applyBootstrap } from "./bootstrap";
import { runHeartbeat, stopHeartbeat } from "./heartbeat";
import { restoreDesktopSession } from "./startup";
import { DEMO_EMAIL, DEMO_PASSWORD, startFakeTenantServer, type FakeTenant } from "./testing/fakeTenant";
import { DEVICE_ID, makeHarness } from "./testing/harness";

let tenant: FakeTenant;
beforeAll(async () => {
  tenant = await startFakeTenantServer();
});
afterAll(async () => {
  await tenant.close();
});

it("signs in, starts online, is suspended mid-session, comes back, and starts offline when the server is gone", async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  const h = makeHarness({ events: null });
  const { app, client } = h;
  const { session, payload } = await client.login({ baseUrl: tenant.baseUrl, email: DEMO_EMAIL, password: DEMO_PASSWORD });
  app.vars.currentSession = session;
  let context = payload.selected_store ? payload : await client.switchStore(session, payload.stores.find((s) => s.active)!.id);
  if (context.desktop_register?.status !== "active") {
    await client.requestRegisterClaim(session);
    await tenant.control("POST", "/register-claims/approve", { device_id: DEVICE_ID });
    context = await client.registerClaimStatus(session);
  }
  await applyBootstrap(app, context, true);
  expect(app.vars.screenPhase).toBe("ready");
  expect(app.state.connection).toBe("online");

  // Beat directly instead of waiting on the timer.
  stopHeartbeat(app);
  await tenant.control("POST", "/tenant", { tenant: "pharmacy", suspended: true });
  await runHeartbeat(app);
  expect(app.state.connection).toBe("suspended");
  expect(app.vars.currentSession).not.toBeNull();

  await tenant.control("POST", "/tenant", { tenant: "pharmacy", suspended: false });
  await runHeartbeat(app);
  expect(app.state.connection).toBe("online");
  expect(app.state.notice).toBe("Tenant access restored. Everything is already synced.");

  // A fresh start while the server answers 503 runs from the approved context.
  stopHeartbeat(app);
  await tenant.control("POST", "/faults", { path: "/desktop/bootstrap", status: 503, body: { message: "Maintenance." } });
  await restoreDesktopSession(app);
  expect(app.vars.screenPhase).toBe("ready");
  expect(app.state.connection).toBe("offline");
  stopHeartbeat(app);
  await tenant.control("DELETE", "/faults");
  vi.restoreAllMocks();
});

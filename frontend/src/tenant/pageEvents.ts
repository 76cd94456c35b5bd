// What the session does on the two page-wide verdicts of the tenant client.
import { render, toast, type TenantApp } from "./app";
import { dropRejectedSession, MSG_SESSION_REVOKED } from "./endSession";
import { scheduleHeartbeat } from "./heartbeat";
import { rememberTenantSuspension } from "./offline";
import { MSG_TENANT_SUSPENDED } from "./records";
import { SESSION_REVOKED_EVENT, TENANT_SUSPENDED_EVENT } from "./requestJson";

function eventMessage(event: Event): string {
  const detail = (event as CustomEvent<{ message?: unknown }>).detail;
  const message = detail && typeof detail.message === "string" ? detail.message.trim() : "";
  return message;
}

export async function onSessionRevoked(app: TenantApp, message: string): Promise<void> {
  await dropRejectedSession(app, message || MSG_SESSION_REVOKED);
  app.state.connection = "online";
  render(app);
}

export function onTenantSuspended(app: TenantApp, message: string): void {
  const text = message || MSG_TENANT_SUSPENDED;
  const changed = app.state.connection !== "suspended";
  app.state.connection = "suspended";
  app.state.notice = text;
  rememberTenantSuspension(app, text);
  if (changed) toast(app, text, "warning");
  if (app.vars.screenPhase === "ready") scheduleHeartbeat(app);
  render(app);
}

/** Registers both listeners; returns a function that removes them. */
export function listenForTenantVerdicts(app: TenantApp, target: EventTarget = window): () => void {
  const revoked = (event: Event): void => {
    void onSessionRevoked(app, eventMessage(event));
  };
  const suspended = (event: Event): void => onTenantSuspended(app, eventMessage(event));
  target.addEventListener(SESSION_REVOKED_EVENT, revoked);
  target.addEventListener(TENANT_SUSPENDED_EVENT, suspended);
  return () => {
    target.removeEventListener(SESSION_REVOKED_EVENT, revoked);
    target.removeEventListener(TENANT_SUSPENDED_EVENT, suspended);
  };
}

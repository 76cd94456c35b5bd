// Signing in from the sign-in screen.
import { deviceName, tenantErrorMessage, type FlowContext } from "./types";

export async function submitLogin(ctx: FlowContext): Promise<void> {
  const { vars } = ctx;
  if (vars.authBusy) return;
  vars.authError = "";
  const baseUrl = vars.loginForm.baseUrl.trim();
  const email = vars.loginForm.email.trim();
  const password = vars.loginForm.password;
  const refusal: [string, string] | null =
    baseUrl === ""
      ? ["Tenant URL is required.", "tenant-base-url"]
      : email === ""
        ? ["Email address is required.", "tenant-email"]
        : password.trim() === ""
          ? ["Password is required.", "tenant-password"]
          : null;
  if (refusal) {
    vars.authError = refusal[0];
    ctx.setPendingFocus(refusal[1]);
    ctx.render();
    return;
  }
  vars.authBusy = true;
  ctx.render();
  try {
    const { session, payload } = await ctx.client.login({ baseUrl, email, password, deviceName });
    vars.currentSession = session;
    vars.loginForm = { baseUrl: session.baseUrl, email, password: "" };
    vars.authError = "";
    await ctx.hooks.applyBootstrap(payload, true);
    const store = vars.bootstrapPayload?.selected_store ?? payload.selected_store;
    if (vars.screenPhase === "ready" && store) ctx.showToast(`Signed in to ${store.name}.`, "info");
  } catch (error) {
    console.error("Desktop login failed", error);
    vars.authError = tenantErrorMessage(error) ?? "Desktop sign-in failed. Please try again.";
    vars.screenPhase = "login";
    ctx.setPendingFocus("tenant-password");
  } finally {
    vars.authBusy = false;
    ctx.render();
  }
}

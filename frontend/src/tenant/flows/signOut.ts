// Signing out on request, and the forced sign-out when the server revokes the session.
import { stopRegisterClaimPolling } from "./registerApproval";
import { currentSession, type FlowContext } from "./types";

export const revokedSessionText = "This desktop session was logged out by an administrator. Please sign in again.";

function endSession(ctx: FlowContext): void {
  ctx.hooks.cancelOfflineLimitRetry();
  stopRegisterClaimPolling(ctx);
  ctx.hooks.stopHeartbeat();
}

function forgetSession(ctx: FlowContext): void {
  const { vars } = ctx;
  vars.currentSession = null;
  vars.bootstrapPayload = null;
  ctx.hooks.dropScope();
  vars.registerClaim = null;
  vars.screenPhase = "login";
  vars.authBusy = false;
  vars.loginForm = { ...vars.loginForm, password: "" };
}

export async function logoutAndReload(ctx: FlowContext): Promise<void> {
  const { vars } = ctx;
  const session = currentSession(ctx);
  vars.authBusy = true;
  ctx.render();
  if (vars.operationalScope && vars.screenPhase === "ready") {
    try {
      await ctx.hooks.saveActiveDraft();
    } catch (error) {
      console.error("Desktop draft could not be saved before logout", error);
    }
  }
  try {
    if (session) await ctx.client.logout(session);
    else await ctx.client.clear();
  } catch (error) {
    console.error("Desktop logout failed", error);
  }
  endSession(ctx);
  forgetSession(ctx);
  vars.authError = "";
  ctx.state.storeName = "Select Store";
  ctx.state.cashierName = "";
  ctx.state.notice = "Sign in to continue in Desktop POS.";
  ctx.setPendingFocus("tenant-email");
  ctx.render();
  ctx.hooks.reloadPage();
}

/** The server answered 401: back to the sign-in screen with URL and e-mail kept. */
export async function forceSignOut(ctx: FlowContext, message: string | null | undefined): Promise<void> {
  endSession(ctx);
  const cleared = ctx.client.clear().catch((error: unknown) => console.error("Desktop session clear failed", error));
  forgetSession(ctx);
  ctx.vars.profileMenuOpen = false;
  ctx.vars.authError = typeof message === "string" && message.trim() !== "" ? message : revokedSessionText;
  ctx.state.connection = "online";
  ctx.state.storeName = "Select Store";
  ctx.state.cashierName = "";
  ctx.state.notice = ctx.vars.authError;
  ctx.setPendingFocus("tenant-password");
  ctx.render();
  await cleared;
}

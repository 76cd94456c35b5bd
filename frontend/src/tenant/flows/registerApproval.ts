// Getting this device approved as a desktop register: the claim, its status
// and the 5-second poll while the administrator has not answered.
import { claimOf, currentSession, registerClaimPollMs, tenantErrorMessage, type FlowContext } from "./types";

function registerName(ctx: FlowContext): string {
  return ctx.vars.bootstrapPayload?.desktop_register?.name ?? "Desktop register";
}

export function stopRegisterClaimPolling(ctx: FlowContext): void {
  const clear = ctx.clearTimer ?? ((t: ReturnType<typeof setTimeout>) => clearTimeout(t));
  if (ctx.vars.registerClaimPollTimer !== null) clear(ctx.vars.registerClaimPollTimer);
  ctx.vars.registerClaimPollTimer = null;
}

export function scheduleRegisterClaimPoll(ctx: FlowContext): void {
  stopRegisterClaimPolling(ctx);
  const set = ctx.setTimer ?? ((run: () => void, ms: number) => setTimeout(run, ms));
  ctx.vars.registerClaimPollTimer = set(() => {
    ctx.vars.registerClaimPollTimer = null;
    void refreshRegisterApproval(ctx);
  }, registerClaimPollMs);
}

/** Takes a claim answer in; true when the register is approved and ready. */
async function takeClaimAnswer(ctx: FlowContext, answer: Awaited<ReturnType<FlowContext["client"]["registerClaimStatus"]>>): Promise<boolean> {
  ctx.hooks.clearTenantSuspensionMemo();
  ctx.state.connection = "online";
  ctx.hooks.applyTenantContext(answer);
  ctx.vars.registerClaim = claimOf(answer);
  if (answer.desktop_register?.status !== "active") return false;
  await ctx.hooks.applyBootstrap(answer, true);
  ctx.showToast(`${registerName(ctx)} is approved and ready.`, "info");
  return true;
}

export async function requestRegisterApproval(ctx: FlowContext): Promise<void> {
  const { vars } = ctx;
  const session = currentSession(ctx);
  const hasStore = Boolean(vars.bootstrapPayload?.selected_store);
  if (!session || !hasStore) {
    vars.screenPhase = hasStore ? "register" : "store";
    return;
  }
  vars.screenPhase = "register";
  vars.authError = "";
  try {
    if (await takeClaimAnswer(ctx, await ctx.client.requestRegisterClaim(session))) return;
    ctx.state.notice = "This device is waiting for desktop register approval.";
    scheduleRegisterClaimPoll(ctx);
  } catch (error) {
    console.error("Desktop register request failed", error);
    vars.authError = tenantErrorMessage(error) ?? "Unable to request desktop register approval.";
  }
}

export async function refreshRegisterApproval(ctx: FlowContext): Promise<void> {
  const { vars } = ctx;
  const session = currentSession(ctx);
  if (!session || vars.screenPhase !== "register") return;
  try {
    if (await takeClaimAnswer(ctx, await ctx.client.registerClaimStatus(session))) {
      ctx.render();
      return;
    }
    scheduleRegisterClaimPoll(ctx);
  } catch (error) {
    console.error("Desktop register approval refresh failed", error);
    vars.authError = tenantErrorMessage(error) ?? "Unable to check register approval. Retrying automatically.";
    scheduleRegisterClaimPoll(ctx);
  }
  ctx.render();
}

/** The approval screen's button: a new claim after a rejection, else a status check. */
export async function retryRegisterApproval(ctx: FlowContext): Promise<void> {
  ctx.vars.authBusy = true;
  ctx.render();
  try {
    const claim = ctx.vars.registerClaim as { status?: unknown } | null;
    if (claim?.status === "rejected") await requestRegisterApproval(ctx);
    else await refreshRegisterApproval(ctx);
  } finally {
    ctx.vars.authBusy = false;
    ctx.render();
  }
}

// Choosing another store, and the store picker in front of the point of sale.
import { stopRegisterClaimPolling } from "./registerApproval";
import { currentSession, tenantErrorMessage, type FlowContext } from "./types";

export async function changeStore(ctx: FlowContext, storeId: number): Promise<void> {
  const { vars } = ctx;
  const session = currentSession(ctx);
  if (!session || vars.authBusy) return;
  vars.authBusy = true;
  vars.authError = "";
  ctx.render();
  try {
    const answer = await ctx.client.switchStore(session, storeId);
    ctx.hooks.resetInvoiceWorkspace();
    ctx.hooks.closePostedInvoice();
    await ctx.hooks.applyBootstrap(answer, true);
    if (vars.screenPhase === "ready") {
      ctx.showToast(`Store changed to ${answer.selected_store?.name || "selected store"}.`, "info");
    }
  } catch (error) {
    console.error("Desktop store selection failed", error);
    vars.authError = tenantErrorMessage(error) ?? "Store selection failed. Please try again.";
    vars.screenPhase = "store";
  } finally {
    vars.authBusy = false;
    ctx.render();
  }
}

export function openStorePicker(ctx: FlowContext): void {
  const stores = ctx.vars.bootstrapPayload?.stores;
  if (!Array.isArray(stores) || stores.length === 0) return;
  stopRegisterClaimPolling(ctx);
  ctx.vars.screenPhase = "store";
  ctx.vars.authError = "";
  ctx.render();
}

export function cancelStorePicker(ctx: FlowContext): void {
  if (!ctx.vars.bootstrapPayload?.selected_store) return;
  ctx.vars.screenPhase = "ready";
  ctx.vars.authError = "";
  // A beat that fell while the picker was open ended without re-arming.
  ctx.hooks.scheduleHeartbeat();
  ctx.render();
}

// Minimize, maximize/restore, close and dragging of the frameless window,
// and keeping `windowMaximized` in step with the window.
import type { DesktopWindow, ShellContext } from "./context";

export async function loadDesktopWindow(ctx: ShellContext): Promise<DesktopWindow | null> {
  if (!ctx.isDesktop()) return null;
  return ctx.loadWindow();
}

export async function refreshWindowMaximized(ctx: ShellContext, render = true): Promise<void> {
  try {
    const win = await loadDesktopWindow(ctx);
    if (!win) {
      ctx.vars.windowMaximized = false;
      if (render) ctx.render();
      return;
    }
    const maximized = await win.isMaximized();
    if (maximized !== ctx.vars.windowMaximized) {
      ctx.vars.windowMaximized = maximized;
      if (render) ctx.render();
    }
  } catch (error) {
    console.error("Desktop window state sync failed", error);
  }
}

/**
 * Called by every render until it succeeds. The bound flag is set before the
 * first await, so renders that run while the window module loads do not
 * subscribe a second time.
 */
export async function bindWindowStateSync(ctx: ShellContext): Promise<void> {
  const { vars } = ctx;
  if (vars.windowStateBound || !ctx.isDesktop()) return;
  vars.windowStateBound = true;
  try {
    const win = await loadDesktopWindow(ctx);
    if (!win) {
      vars.windowStateBound = false;
      return;
    }
    vars.windowMaximized = await win.isMaximized();
    await win.onResized(() => void refreshWindowMaximized(ctx));
  } catch (error) {
    vars.windowStateBound = false;
    console.error("Desktop window state binding failed", error);
  }
}

function refuse(ctx: ShellContext, log: string, error: unknown, text: string): void {
  console.error(log, error);
  ctx.state.notice = text;
  ctx.showToast(text, "warning");
  ctx.render();
}

function explain(ctx: ShellContext, text: string): void {
  ctx.showToast(text, "info");
  ctx.render();
}

export async function minimizeWindow(ctx: ShellContext): Promise<void> {
  let win: DesktopWindow | null = null;
  try {
    win = await loadDesktopWindow(ctx);
    if (!win) return explain(ctx, "Minimize works in the packaged desktop app. Browser preview keeps the page open.");
    await win.minimize();
  } catch (error) {
    refuse(ctx, "Desktop window minimize failed", error, "Unable to minimize the desktop window right now.");
  }
}

export async function toggleMaximizeWindow(ctx: ShellContext): Promise<void> {
  try {
    const win = await loadDesktopWindow(ctx);
    if (!win) return explain(ctx, "Window restore works in the packaged desktop app. Browser preview keeps the page open.");
    await win.toggleMaximize();
    await refreshWindowMaximized(ctx);
  } catch (error) {
    refuse(ctx, "Desktop window maximize toggle failed", error, "Unable to resize the desktop window right now.");
  }
}

export async function closeWindow(ctx: ShellContext): Promise<void> {
  try {
    const win = await loadDesktopWindow(ctx);
    if (!win) return explain(ctx, "Close works in the packaged desktop app. Browser preview keeps the page open.");
    await win.close();
  } catch (error) {
    refuse(ctx, "Desktop window close failed", error, "Unable to close the desktop window right now.");
  }
}

export async function startWindowDrag(ctx: ShellContext): Promise<void> {
  if (ctx.vars.windowMaximized) return;
  try {
    const win = await loadDesktopWindow(ctx);
    // Before the point of sale binds the window state, ask the window itself.
    if (win && !ctx.vars.windowStateBound && (await win.isMaximized())) return;
    if (win) await win.startDragging();
  } catch (error) {
    console.error("Desktop window drag failed", error);
  }
}

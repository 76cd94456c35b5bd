// The whole screen, rebuilt from state on every change, and the coalescing
// of renders into one per animation frame.
import { connectionBadge } from "../state/display";
import { emptyHtml, html, type SafeHtml } from "../state/html";
import { renderToast, unreadAlertCount } from "./alerts";
import { renderAuthScreen } from "./authScreen";
import { renderWindowChrome } from "./chrome";
import type { ShellContext } from "./context";
import { applyPendingFocus, captureFocusRestorer, rememberFocusedControl } from "./focus";
import type { ShellViews } from "./handlers";
import { capturePageFields, restorePageFields } from "./pageFields";
import { rememberAsideScroll, restoreScrollPositions } from "./scroll";
import { bindWindowStateSync } from "./windowControls";

function view(ctx: ShellContext, name: keyof ShellViews): SafeHtml {
  const render = ctx.registries.views[name];
  if (!render) return emptyHtml;
  try {
    return render();
  } catch (error) {
    console.error(`Desktop view ${name} failed`, error);
    return emptyHtml;
  }
}

function workspaceView(ctx: ShellContext): SafeHtml {
  switch (ctx.vars.workspace) {
    case "sales":
      return view(ctx, "sales");
    case "sales-returns-list":
      return view(ctx, "salesReturnsList");
    case "cash-sessions":
      return view(ctx, "cashSessions");
    case "sales-return":
      return view(ctx, "salesReturn");
    case "transaction-invoice":
      return view(ctx, "transactionInvoice");
    default:
      return view(ctx, "invoices");
  }
}

function frame(ctx: ShellContext): SafeHtml {
  const { vars } = ctx;
  const shellClass = `desktop-browser-shell${ctx.isDesktop() ? " desktop-browser-shell--runtime" : ""}${vars.windowMaximized ? " is-maximized" : ""}`;
  const printSettings = view(ctx, "printSettings");
  return html`<div class="${shellClass}">
      <div class="desktop-browser-window">
        ${renderWindowChrome(ctx, connectionBadge(ctx.state.connection), unreadAlertCount(ctx))}
        <main class="desktop-browser-body">${workspaceView(ctx)}${view(ctx, "customerHistory")}${renderToast(ctx)}</main>
      </div>
    </div>
    ${printSettings}${view(ctx, "serialConflict")}${view(ctx, "customerForm")}${view(ctx, "productPicker")}${view(ctx, "paymentEntry")}${view(ctx, "cashClose")}
    <iframe class="desktop-file-download-frame" title="Desktop File Download Frame" tabindex="-1" aria-hidden="true"></iframe>`;
}

export function renderApp(ctx: ShellContext): void {
  const { vars, root } = ctx;
  const typing = rememberFocusedControl(ctx);
  const restoreFocus = vars.pendingFocus === null || vars.pendingFocus === undefined ? captureFocusRestorer(ctx, typing) : null;
  rememberAsideScroll(ctx);
  capturePageFields(ctx);
  if (vars.screenPhase !== "ready") {
    root.innerHTML = renderAuthScreen(ctx).toString();
    applyPendingFocus(ctx, typing);
    restoreFocus?.();
    return;
  }
  root.innerHTML = frame(ctx).toString();
  restorePageFields(ctx);
  void bindWindowStateSync(ctx);
  restoreScrollPositions(ctx);
  applyPendingFocus(ctx, typing);
  restoreFocus?.();
  for (const hook of ctx.afterRender) {
    try {
      hook();
    } catch (error) {
      console.error("Desktop render hook failed", error);
    }
  }
}

/** Any number of calls before the next animation frame cause one render. */
export function createRenderScheduler(render: () => void, win: Pick<Window, "requestAnimationFrame">): () => void {
  let renderScheduled = false;
  return () => {
    if (renderScheduled) return;
    renderScheduled = true;
    win.requestAnimationFrame(() => {
      renderScheduled = false;
      render();
    });
  };
}

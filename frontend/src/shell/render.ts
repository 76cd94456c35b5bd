// The whole screen, built from state on every change and patched into the
// page where it differs, and the coalescing of renders into one per animation
// frame.
import { connectionBadge } from "../state/display";
import { emptyHtml, html, type SafeHtml } from "../state/html";
import { renderToast, unreadAlertCount } from "./alerts";
import { renderAuthScreen } from "./authScreen";
import { renderWindowChrome } from "./chrome";
import type { ShellContext } from "./context";
import { applyPendingFocus, rememberFocusedControl, restoreFocusAfterRender } from "./focus";
import type { ShellViews } from "./handlers";
import { patchLiveSection, patchSections, type ScreenSection } from "./patch";
import { restoreScrollPositions } from "./scroll";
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

/** A part of the screen; its markup is written out when the patch asks for it. */
function section(name: string, fragment: SafeHtml, region?: { selector: string; before: SafeHtml; inner: SafeHtml; after: SafeHtml }): ScreenSection {
  const text = (f: SafeHtml) => {
    let out: string | undefined;
    return () => (out ??= f.toString());
  };
  const markup = text(fragment);
  const parts = region && { before: text(region.before), inner: text(region.inner), after: text(region.after) };
  return {
    name,
    fragment,
    get markup() {
      return markup();
    },
    region: region && parts && {
      selector: region.selector,
      get before() {
        return parts.before();
      },
      get inner() {
        return parts.inner();
      },
      get after() {
        return parts.after();
      },
    },
  };
}

/** The screen of the point of sale: the frame, each overlay in its order, and the hidden download frame. */
function frame(ctx: ShellContext): ScreenSection[] {
  const { vars } = ctx;
  const shellClass = `desktop-browser-shell${ctx.isDesktop() ? " desktop-browser-shell--runtime" : ""}${vars.windowMaximized ? " is-maximized" : ""}`;
  const chrome = renderWindowChrome(ctx, connectionBadge(ctx.state.connection), unreadAlertCount(ctx));
  const inner = html`${workspaceView(ctx)}${view(ctx, "customerHistory")}${renderToast(ctx)}`;
  const shell = html`<div class="${shellClass}">
      <div class="desktop-browser-window">
        ${chrome}
        <main class="desktop-browser-body">${inner}</main>
      </div>
    </div>`;
  // The body is a region of its own: a change in the title bar alone leaves it as it is.
  const before = html`<div class="${shellClass}">
      <div class="desktop-browser-window">
        ${chrome}
        <main class="desktop-browser-body">`;
  const after = html`</main>
      </div>
    </div>`;
  return [
    section("shell", shell, { selector: "main.desktop-browser-body", before, inner, after }),
    section("print-settings", view(ctx, "printSettings")),
    section("serial-conflict", view(ctx, "serialConflict")),
    section("customer-form", view(ctx, "customerForm")),
    // The picker's results change with every key: lit-html writes only what changed.
    Object.assign(section("product-picker", view(ctx, "productPicker")), { live: true }),
    section("payment-entry", view(ctx, "paymentEntry")),
    section("cash-close", view(ctx, "cashClose")),
    section("download-frame", html`<iframe class="desktop-file-download-frame" title="Desktop File Download Frame" tabindex="-1" aria-hidden="true"></iframe>`),
  ];
}

// A render that a handler starts from inside a render (a field that loses the
// focus while the patch moves it) runs once the current one is done.
const rendering = new WeakSet<ShellContext>();
const rerender = new WeakSet<ShellContext>();

export function renderApp(ctx: ShellContext): void {
  if (rendering.has(ctx)) {
    rerender.add(ctx);
    return;
  }
  // The whole screen is written: nothing is left for later.
  laterRender.delete(ctx);
  rendering.add(ctx);
  try {
    do {
      rerender.delete(ctx);
      renderOnce(ctx);
    } while (rerender.has(ctx));
  } finally {
    rendering.delete(ctx);
    rerender.delete(ctx);
  }
}

// A picker key may leave the cards out of view as they stood (`later`); they
// are written right after the frame that shows the new first cards, or at once
// when the cashier reaches for anything before that (flushLaterRender).
const laterRender = new WeakMap<ShellContext, object>();

function scheduleLaterRender(ctx: ShellContext): void {
  const token = {};
  laterRender.set(ctx, token);
  const run = () => {
    if (laterRender.get(ctx) === token) flushLaterRender(ctx);
  };
  // A task posted from the frame's callback runs once that frame is on its way.
  ctx.win.requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      run();
    };
    channel.port2.postMessage(null);
  });
}

/** Writes what a picker key left for after the frame, if anything is left. */
export function flushLaterRender(ctx: ShellContext): void {
  if (!laterRender.has(ctx)) return;
  laterRender.delete(ctx);
  renderProductPicker(ctx);
}

/** True while a picker key has left cards out of view for after the frame. */
export function hasLaterRender(ctx: ShellContext): boolean {
  return laterRender.has(ctx);
}

/**
 * A key in the picker's search changes nothing but the picker: only its
 * section is rendered, the bill behind it is neither built nor compared.
 * With `later`, cards out of view may wait until right after the frame.
 */
export function renderProductPicker(ctx: ShellContext, { later = false }: { later?: boolean } = {}): void {
  if (rendering.has(ctx) || ctx.vars.screenPhase !== "ready") return renderApp(ctx);
  rendering.add(ctx);
  try {
    const focused = rememberFocusedControl(ctx);
    const pending = ctx.vars.pendingFocus !== null && ctx.vars.pendingFocus !== undefined;
    const outcome = patchLiveSection(ctx.root, "product-picker", view(ctx, "productPicker"), later);
    if (outcome === "missing") {
      rendering.delete(ctx);
      return renderApp(ctx);
    }
    if (outcome === "later") scheduleLaterRender(ctx);
    else laterRender.delete(ctx);
    finishRender(ctx, focused, pending);
  } finally {
    if (rendering.has(ctx)) {
      rendering.delete(ctx);
      if (rerender.has(ctx)) renderApp(ctx);
    }
  }
}

function finishRender(ctx: ShellContext, focused: ReturnType<typeof rememberFocusedControl>, pending: boolean): void {
  applyPendingFocus(ctx, focused);
  if (!pending) restoreFocusAfterRender(ctx, focused);
  for (const hook of ctx.afterRender) {
    try {
      hook();
    } catch (error) {
      console.error("Desktop render hook failed", error);
    }
  }
}

function renderOnce(ctx: ShellContext): void {
  const { vars, root } = ctx;
  const focused = rememberFocusedControl(ctx);
  const pending = vars.pendingFocus !== null && vars.pendingFocus !== undefined;
  if (vars.screenPhase !== "ready") {
    patchSections(root, [section("auth", renderAuthScreen(ctx))]);
    applyPendingFocus(ctx, focused);
    if (!pending) restoreFocusAfterRender(ctx, focused);
    return;
  }
  patchSections(root, frame(ctx));
  void bindWindowStateSync(ctx);
  restoreScrollPositions(ctx);
  finishRender(ctx, focused, pending);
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

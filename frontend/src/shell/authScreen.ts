// The one card that fills the window until the register is signed in, has a
// store and is approved.
import { emptyHtml, html, type SafeHtml } from "../state/html";
import { logoMarkup } from "../state/icons";
import type { BootstrapStore, RegisterClaim } from "../state/types";
import { windowControls } from "./chrome";
import type { ShellContext } from "./context";

/** Example shown in the empty Tenant URL field. */
export const tenantUrlPlaceholder = "https://yourstore.example.com";

const screenTexts: Record<string, [string, string]> = {
  storage: ["Local database not responding", "The register keeps its bills, drafts and catalog in a database on this computer, and could not read it."],
  offline: ["Connection required", "No internet connection. Offline limit reached. Connect to the network to resume."],
  loading: ["Restoring desktop session", "Checking your saved tenant session and store access."],
  store: ["Select store", "Choose the store you want to operate before entering the desktop POS screen."],
  register: [
    "Register approval required",
    "This installation must be mapped to an active billing counter by a tenant administrator.",
  ],
  login: ["Tenant sign in", "Sign in with your tenant domain credentials to load store-specific POS access."],
};

function authError(ctx: ShellContext): SafeHtml {
  return ctx.vars.authError ? html`<p class="desktop-auth-error" role="alert">${ctx.vars.authError}</p>` : emptyHtml;
}

function sessionBaseUrl(ctx: ShellContext): string {
  const session = ctx.vars.currentSession as { baseUrl?: unknown } | null;
  return typeof session?.baseUrl === "string" && session.baseUrl !== "" ? session.baseUrl : ctx.vars.loginForm.baseUrl;
}

function loadingPanel(ctx: ShellContext): SafeHtml {
  if (ctx.vars.localStoreStalled) {
    return html`<div class="desktop-auth-panel">
      ${authError(ctx)}
      <button type="button" class="payentry-primary desktop-auth-submit" data-action="retry-desktop-start">Try again</button>
    </div>`;
  }
  const status = ctx.vars.offlineLimitReached
    ? ctx.vars.authBusy
      ? "Checking connection..."
      : "Waiting for connection. Reconnecting automatically..."
    : `Connecting to ${sessionBaseUrl(ctx)}`;
  return html`<div class="desktop-auth-panel">
    <span class="desktop-auth-loader" aria-hidden="true"></span>
    <p class="desktop-auth-status">${status}</p>
  </div>`;
}

function signOutButton(): SafeHtml {
  return html`<button type="button" class="pos-outline-button" data-action="desktop-logout">Sign out</button>`;
}

function deviceIdOf(ctx: ShellContext): string {
  const client = ctx.flows.client as unknown as { deviceId?: () => string };
  try {
    return typeof client.deviceId === "function" ? client.deviceId() : "";
  } catch {
    return "";
  }
}

function registerPanel(ctx: ShellContext): SafeHtml {
  const { vars } = ctx;
  const payload = vars.bootstrapPayload;
  const claim = vars.registerClaim as RegisterClaim | null;
  const rejected = claim?.status === "rejected";
  const hasStores = (payload?.stores?.length ?? 0) > 0;
  const buttonText = vars.authBusy ? "Checking..." : rejected ? "Request Again" : "Check Approval";
  return html`<div class="desktop-auth-panel desktop-register-panel">
    ${authError(ctx)}
    <div class="desktop-register-status">
      <span class="desktop-register-status__pulse" aria-hidden="true"></span>
      <div><strong>Waiting for administrator approval</strong>
      <p>The app will continue automatically after this device is approved.</p></div>
    </div>
    <dl class="desktop-register-details">
      <dt>Store</dt><dd title="${payload?.selected_store?.name ?? ""}">${payload?.selected_store?.name || "Selected store"}</dd>
      <dt>Requested by</dt><dd title="${payload?.user?.name || vars.loginForm.email}">${payload?.user?.name || vars.loginForm.email}</dd>
      <dt>Pairing code</dt><dd class="desktop-register-details__code">${claim?.pairing_code || "Creating..."}</dd>
      <dt>Device ID</dt><dd>${deviceIdOf(ctx)}</dd>
    </dl>
    ${
      rejected
        ? html`<p class="desktop-auth-error">This device request was rejected. Ask the administrator to approve a new request, then retry.</p>`
        : html`<p class="desktop-register-help">In the web app, open <strong>Desktop Registers</strong> for this store, choose <strong>Approve Device</strong>, verify the pairing code, and map it to a counter.</p>`
    }
    <div class="desktop-auth-actions">
      ${hasStores ? html`<button type="button" class="pos-outline-button" data-action="open-desktop-store-picker">Back to store selection</button>` : emptyHtml}
      <button type="button" class="payentry-primary" data-action="refresh-register-approval" ${vars.authBusy ? "disabled" : ""}>${buttonText}</button>
      ${signOutButton()}
    </div>
  </div>`;
}

function storeCard(ctx: ShellContext, store: BootstrapStore): SafeHtml {
  const inactive = store.active === false;
  const busy = ctx.vars.authBusy;
  const code = typeof store.code === "string" && store.code.trim() !== "" ? store.code : `Store #${store.id}`;
  return html`<button type="button" class="desktop-store-card${inactive ? " is-inactive" : ""}" data-action="desktop-select-store" data-store-id="${store.id}" ${busy || inactive ? "disabled" : ""}>
    <span class="desktop-store-card__title" title="${store.name}">${store.name}</span>
    <span class="desktop-store-card__meta" title="${code}">${code}${inactive ? " - Inactive" : ""}</span>
    <span class="desktop-store-card__cta">${busy ? "Opening..." : "Open"}</span>
  </button>`;
}

function storePanel(ctx: ShellContext): SafeHtml {
  const payload = ctx.vars.bootstrapPayload;
  const stores = Array.isArray(payload?.stores) ? payload.stores : [];
  const user = payload?.user?.name || ctx.vars.loginForm.email;
  const tenant = payload?.tenant?.domain || ctx.vars.loginForm.baseUrl;
  return html`<div class="desktop-auth-panel">
    <p class="desktop-auth-panel__meta">Signed in as <strong>${user}</strong> on <strong>${tenant}</strong>.</p>
    ${authError(ctx)}
    ${
      stores.length === 0
        ? html`<p class="desktop-auth-empty">No stores are available for this user yet.</p>`
        : html`<div class="desktop-store-list">${stores.map((store) => storeCard(ctx, store))}</div>`
    }
    <div class="desktop-auth-actions">
      ${payload?.selected_store ? html`<button type="button" class="pos-outline-button" data-action="cancel-desktop-store-picker">Back to POS</button>` : emptyHtml}
      ${signOutButton()}
    </div>
  </div>`;
}

function loginPanel(ctx: ShellContext): SafeHtml {
  const { loginForm, authBusy } = ctx.vars;
  return html`<div class="desktop-auth-panel desktop-auth-form">
    ${authError(ctx)}
    <label class="desktop-auth-label">Tenant URL
      <input class="desktop-auth-input" type="text" value="${loginForm.baseUrl}" data-auth-base-url="true" data-focus-key="tenant-base-url" placeholder="${tenantUrlPlaceholder}" autocomplete="url" spellcheck="false" />
    </label>
    <label class="desktop-auth-label">Email address
      <input class="desktop-auth-input" type="email" value="${loginForm.email}" data-auth-email="true" data-focus-key="tenant-email" placeholder="Enter email address" autocomplete="username" />
    </label>
    <label class="desktop-auth-label">Password
      <input class="desktop-auth-input" type="password" value="${loginForm.password}" data-auth-password="true" data-focus-key="tenant-password" placeholder="Enter password" autocomplete="current-password" />
    </label>
    <button type="button" class="payentry-primary desktop-auth-submit" data-action="desktop-login" ${authBusy ? "disabled" : ""}>${authBusy ? "Signing in..." : "Sign in to Desktop POS"}</button>
  </div>`;
}

export function renderAuthScreen(ctx: ShellContext): SafeHtml {
  const phase = ctx.vars.screenPhase;
  const key =
    phase === "loading"
      ? ctx.vars.localStoreStalled
        ? "storage"
        : ctx.vars.offlineLimitReached
          ? "offline"
          : "loading"
      : phase in screenTexts
        ? phase
        : "login";
  const [title, copy] = screenTexts[key];
  const panel =
    phase === "loading" ? loadingPanel(ctx) : phase === "register" ? registerPanel(ctx) : phase === "store" ? storePanel(ctx) : loginPanel(ctx);
  // The window has no native frame: this strip moves it, and its buttons minimize and close it.
  return html`<div class="desktop-auth-shell">
    <header class="desktop-auth-topbar" data-desktop-window-drag-handle="true">
      <div class="desktop-auth-topbar__drag" aria-hidden="true" data-talvex-drag-region></div>
      <div data-desktop-window-drag-cancel="true">${windowControls(ctx, false)}</div>
    </header>
    <div class="desktop-auth-card">
      <div class="desktop-auth-brand">
        <span class="desktop-auth-badge">${logoMarkup()}</span>
        <div><p class="desktop-auth-kicker">Talvex Desktop</p>
        <h1 class="desktop-auth-title">${title}</h1></div>
      </div>
      <p class="desktop-auth-copy">${copy}</p>
      ${panel}
    </div>
  </div>`;
}

// The title bar the front end draws in place of the native frame.
import { emptyHtml, html, type SafeHtml } from "../state/html";
import { iconSvg, logoMarkup } from "../state/icons";
import type { WorkspaceId } from "../state/types";
import { renderAlertPanel } from "./alerts";
import type { ShellContext } from "./context";

interface WorkspaceTab {
  view: WorkspaceId;
  label: string;
  closable: boolean;
  closeAction?: string;
  closeTitle?: string;
}

export function workspaceLabel(view: string, ctx?: ShellContext): string {
  if (view === "invoices") return "Invoices";
  if (view === "sales-return") return tabLabel(ctx?.vars.salesReturnTab) || "Return / Exchange";
  if (view === "transaction-invoice") return tabLabel(ctx?.vars.transactionInvoiceTab) || "Invoice";
  return "Sales Invoice";
}

function tabLabel(tab: unknown): string {
  const label = (tab as { label?: unknown } | null | undefined)?.label;
  return typeof label === "string" ? label : "";
}

export function workspaceTabs(ctx: ShellContext): WorkspaceTab[] {
  const { vars } = ctx;
  const tabs: WorkspaceTab[] = [
    { view: "sales", label: "Sales Invoice", closable: false },
    { view: "invoices", label: "Invoices", closable: false },
  ];
  if (vars.cashSessionsEnabled) tabs.push({ view: "cash-sessions", label: "Cash Sessions", closable: false });
  if (vars.salesReturnListOpened) {
    tabs.push({ view: "sales-returns-list", label: "Sales Returns", closable: true, closeAction: "close-sales-return-list-workspace", closeTitle: "Close sales returns" });
  }
  if (vars.salesReturnTab) {
    tabs.push({ view: "sales-return", label: workspaceLabel("sales-return", ctx), closable: true, closeAction: "close-sales-return-workspace", closeTitle: "Close return workspace" });
  }
  if (vars.transactionInvoiceTab) {
    tabs.push({ view: "transaction-invoice", label: workspaceLabel("transaction-invoice", ctx), closable: true, closeAction: "close-transaction-invoice-workspace", closeTitle: "Close temporary invoice tab" });
  }
  return tabs;
}

export function cashierInitials(name: string): string {
  const words = (name.trim() === "" ? "User" : name).trim().split(/\s+/).slice(0, 2);
  const initials = words.map((w) => w.charAt(0).toUpperCase()).join("");
  return initials === "" ? "U" : initials;
}

function countLabel(count: number, cap: number): string {
  return count > cap ? `${cap}+` : String(count);
}

function tabStrip(ctx: ShellContext): SafeHtml {
  const tabs = workspaceTabs(ctx).map(
    (tab) => html`<div class="desktop-browser-tab-pair${tab.closable ? " is-closable" : ""}">
      <button type="button" class="desktop-browser-tab${tab.view === ctx.vars.workspace ? " is-active" : ""}" data-action="switch-workspace" data-workspace="${tab.view}">${tab.label}</button>
      ${tab.closable ? html`<button type="button" class="desktop-browser-tab-close" data-action="${tab.closeAction ?? ""}" title="${tab.closeTitle ?? "Close tab"}" aria-label="${tab.closeTitle ?? "Close tab"}">${iconSvg("close")}</button>` : emptyHtml}
    </div>`,
  );
  const menu = ctx.vars.moduleMenuOpen
    ? html`<div class="desktop-module-menu" role="menu">
        <p class="desktop-module-menu__caption">Modules</p>
        <button type="button" class="desktop-module-menu__item" role="menuitem" data-action="switch-workspace" data-workspace="sales-returns-list">${iconSvg("return")}<span>Sales Returns</span></button>
      </div>`
    : emptyHtml;
  return html`<nav class="desktop-browser-tabs" data-desktop-window-drag-cancel="true">
    ${tabs}
    <div class="desktop-module-menu-shell">
      <button type="button" class="desktop-module-menu-button" data-action="toggle-module-menu" title="More modules" aria-label="More modules">${iconSvg("chevron-down")}</button>
      ${menu}
    </div>
  </nav>`;
}

function storeBlock(ctx: ShellContext): SafeHtml {
  const stores = ctx.vars.bootstrapPayload?.stores ?? [];
  if (stores.length > 1) {
    return html`<button type="button" class="desktop-browser-store" data-action="open-desktop-store-picker" title="Change store">${iconSvg("store")}<span class="desktop-browser-store__name" title="${ctx.state.storeName}">${ctx.state.storeName}</span></button>`;
  }
  return html`<span class="desktop-browser-store desktop-browser-store--static">${iconSvg("store")}<span class="desktop-browser-store__name" title="${ctx.state.storeName}">${ctx.state.storeName}</span></span>`;
}

function profileMenu(ctx: ShellContext): SafeHtml {
  if (!ctx.vars.profileMenuOpen) return emptyHtml;
  const many = (ctx.vars.bootstrapPayload?.stores ?? []).length > 1;
  return html`<div class="desktop-profile-menu" role="menu">
    <div class="desktop-profile-menu__head">
      <strong title="${ctx.state.cashierName}">${ctx.state.cashierName || "Desktop User"}</strong>
      <span title="${ctx.state.tenantHost}">${ctx.state.tenantHost}</span>
      <span>Version ${ctx.appVersion}</span>
    </div>
    ${many ? html`<button type="button" class="desktop-profile-menu__item" role="menuitem" data-action="open-desktop-store-picker">Switch Store</button>` : emptyHtml}
    <button type="button" class="desktop-profile-menu__item desktop-profile-menu__item--danger" role="menuitem" data-action="desktop-logout">Log out</button>
  </div>`;
}

/** Minimize, maximize/restore (only where asked) and close. */
export function windowControls(ctx: ShellContext, withMaximize = true): SafeHtml {
  const max = ctx.vars.windowMaximized;
  const maximize = withMaximize
    ? html`<button type="button" class="desktop-browser-icon" data-action="desktop-toggle-maximize-window" title="${max ? "Restore window" : "Maximize window"}" aria-label="${max ? "Restore window" : "Maximize window"}">${iconSvg(max ? "restore" : "maximize")}</button>`
    : emptyHtml;
  return html`<div class="desktop-browser-window-controls">
    <button type="button" class="desktop-browser-icon" data-action="desktop-minimize-window" title="Minimize window" aria-label="Minimize window">${iconSvg("minus")}</button>
    ${maximize}
    <button type="button" class="desktop-browser-icon desktop-browser-icon--danger" data-action="desktop-close-window" title="Close window" aria-label="Close window">${iconSvg("close")}</button>
  </div>`;
}

export function renderWindowChrome(ctx: ShellContext, badge: { label: string; className: string }, unread: number): SafeHtml {
  const { vars, state } = ctx;
  return html`<header class="desktop-browser-chrome" data-desktop-window-drag-handle="true">
    <div class="desktop-browser-chrome__left">
      <div class="desktop-browser-brand" data-talvex-drag-region>
        <span class="desktop-browser-brand__badge">${logoMarkup()}</span>
        <span class="desktop-browser-brand__label">Talvex Desktop</span>
      </div>
      ${tabStrip(ctx)}
    </div>
    <div class="desktop-browser-chrome__drag" aria-hidden="true" data-talvex-drag-region></div>
    <div class="desktop-browser-chrome__right" data-desktop-window-drag-cancel="true">
      <span class="${badge.className}">${badge.label}</span>
      ${storeBlock(ctx)}
      ${state.failedSyncCount > 0 ? html`<button type="button" class="desktop-sync-failed" data-action="open-sync-failed-invoices" title="Open invoices that need sync attention">Sync Failed <span>${countLabel(state.failedSyncCount, 99)}</span></button>` : emptyHtml}
      <div class="desktop-alert-shell" data-alert-shell="true">
        <button type="button" class="desktop-alert-button${vars.alertPanelOpen ? " is-open" : ""}" data-action="toggle-alert-panel" title="Recent alerts" aria-label="Recent alerts">${iconSvg("bell")}${unread > 0 ? html`<span class="desktop-alert-badge">${countLabel(unread, 9)}</span>` : emptyHtml}</button>
        ${renderAlertPanel(ctx)}
      </div>
      <button type="button" class="desktop-browser-icon${state.connection === "syncing" ? " is-busy" : ""}" data-action="sync-now" title="Sync now" aria-label="Sync now">${iconSvg("sync")}</button>
      <button type="button" class="desktop-browser-icon" data-action="open-settings-placeholder" title="Settings" aria-label="Settings">${iconSvg("settings")}</button>
      <div class="desktop-profile-shell" data-profile-shell="true">
        <button type="button" class="desktop-profile-button${vars.profileMenuOpen ? " is-open" : ""}" data-action="toggle-profile-menu" title="Profile" aria-label="Profile">
          <span class="desktop-profile-button__avatar">${cashierInitials(state.cashierName)}</span>${iconSvg("chevron-down")}
        </button>
        ${profileMenu(ctx)}
      </div>
      ${windowControls(ctx)}
    </div>
  </header>`;
}

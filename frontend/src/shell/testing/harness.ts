// A shell over a fresh state in the test document, with every feature
// handler and session routine recorded instead of run.
import { createAppVariables } from "../../state/appVariables";
import { createInitialPosState } from "../../state/posState";
import type { DesktopBootstrapPayload } from "../../state/types";
import type { FlowTenantApi } from "../../tenant/flows/types";
import type { DesktopWindow, ShellContext } from "../context";
import { createRegistries, type HandlerRegistry } from "../handlers";
import { registerListeners } from "../listeners";
import { createShell } from "../shell";
import { renderPlaceholderSales } from "./placeholderSales";

export type Call = [string, ...unknown[]];

export interface TestShell {
  ctx: ShellContext;
  calls: Call[];
  renders: () => number;
  frames: FrameRequestCallback[];
}

export function payload(overrides: Partial<DesktopBootstrapPayload> = {}): DesktopBootstrapPayload {
  return {
    tenant: { domain: "sunrise.test", industry_type: "pharmacy" },
    user: { id: 1, name: "Asha Rao" },
    stores: [
      { id: 1, name: "Indiranagar", code: "IND", active: true },
      { id: 2, name: "Koramangala", code: null, active: true },
      { id: 9, name: "Closed <b>store</b>", code: "CLS", active: false },
    ],
    selected_store: { id: 1, name: "Indiranagar" },
    desktop_register: null,
    register_claim: null,
    settings: null,
    server_verified_at: "2026-01-01T00:00:00.000Z",
    auth: {},
    ...overrides,
  };
}

/** Handlers that answer what a guard needs and record every call; a routine a test registers runs instead. */
function recordingHandlers(calls: Call[]): HandlerRegistry {
  const answers: Record<string, unknown> = { ensureCashSessionForBilling: true };
  return new Proxy({} as HandlerRegistry, {
    get(target, name) {
      if (typeof name !== "string") return undefined;
      if (Object.prototype.hasOwnProperty.call(target, name)) return target[name as keyof HandlerRegistry];
      if (name.startsWith("is") || name.startsWith("has") || name === "matchSerialNumber") return () => answers[name] ?? false;
      return (...args: unknown[]) => {
        calls.push([name, ...args]);
        return answers[name];
      };
    },
  });
}

export function createTestShell(options: { windowImpl?: DesktopWindow | null; desktop?: boolean; listeners?: boolean } = {}): TestShell {
  document.body.innerHTML = '<div id="app"></div>';
  const root = document.getElementById("app") as HTMLElement;
  const calls: Call[] = [];
  const frames: FrameRequestCallback[] = [];
  const registries = createRegistries();
  registries.handlers = recordingHandlers(calls);
  registries.views.sales = () => renderPlaceholderSales(ctx);
  const record = (name: string) => (...args: unknown[]) => {
    calls.push([`session.${name}`, ...args]);
  };
  const client: FlowTenantApi = {
    login: async () => ({ session: { baseUrl: "https://t.test", token: "tok" }, payload: payload() }),
    logout: async () => record("logout")(),
    clear: async () => record("clear")(),
    switchStore: async (_s, id) => payload({ selected_store: { id, name: `Store ${id}` } }),
    requestRegisterClaim: async () => payload({ register_claim: { status: "pending", pairing_code: "ABC123" } }),
    registerClaimStatus: async () => payload({ register_claim: { status: "pending", pairing_code: "ABC123" } }),
  };
  const win = Object.create(window) as Window;
  Object.defineProperty(win, "requestAnimationFrame", { value: (fn: FrameRequestCallback) => frames.push(fn) });
  Object.defineProperty(win, "addEventListener", { value: window.addEventListener.bind(window) });
  Object.defineProperty(win, "localStorage", { value: window.localStorage });
  let renderCount = 0;
  const ctx = createShell({
    root,
    state: createInitialPosState(),
    vars: createAppVariables({ tenantTimeZone: "UTC" }),
    client,
    win,
    registries,
    isDesktop: () => options.desktop ?? false,
    loadWindow: async () => options.windowImpl ?? null,
    sessionHooks: {
      applyBootstrap: record("applyBootstrap"),
      applyTenantContext: record("applyTenantContext"),
      clearTenantSuspensionMemo: record("clearTenantSuspensionMemo"),
      rememberTenantSuspension: record("rememberTenantSuspension"),
      scheduleHeartbeat: record("scheduleHeartbeat"),
      stopHeartbeat: record("stopHeartbeat"),
      cancelOfflineLimitRetry: record("cancelOfflineLimitRetry"),
      dropScope: record("dropScope"),
      resetInvoiceWorkspace: record("resetInvoiceWorkspace"),
      closePostedInvoice: record("closePostedInvoice"),
      saveActiveDraft: record("saveActiveDraft"),
      reloadPage: record("reloadPage"),
    },
  });
  const render = ctx.render;
  ctx.render = () => {
    renderCount += 1;
    render();
  };
  ctx.state.notice = "";
  if (options.listeners !== false) registerListeners(ctx);
  return { ctx, calls, renders: () => renderCount, frames };
}

/** Clicks a fresh button carrying the action and every subject attribute. */
export function clickAction(t: TestShell, action: string, attrs: Record<string, string> = {}, shellAttr?: string): HTMLElement {
  const button = document.createElement("button");
  button.setAttribute("data-action", action);
  for (const [k, v] of Object.entries(attrs)) button.setAttribute(k, v);
  let parent: HTMLElement = t.ctx.root;
  if (shellAttr) {
    parent = document.createElement("div");
    parent.setAttribute(shellAttr, "true");
    t.ctx.root.appendChild(parent);
  }
  parent.appendChild(button);
  button.click();
  return button;
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}

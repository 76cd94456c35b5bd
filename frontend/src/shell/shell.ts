// Builds the shell context around a root element: render loop, toasts,
// focus requests and the flows' view of the application.
import type { AppVariables } from "../state/appVariables";
import type { PosState } from "../state/posState";
import type { FlowContext, FlowSessionHooks, FlowTenantApi } from "../tenant/flows/types";
import { showToast } from "./alerts";
import type { DesktopWindow, FocusTarget, ShellContext, ShellSessionHooks, ToastTone } from "./context";
import { createRegistries, type Registries } from "./handlers";
import { createRenderScheduler, renderApp } from "./render";
import { isEditingPostedInvoice } from "./workspace";
import { createAutosave } from "../billing/autosave";

export interface ShellOptions {
  root: HTMLElement;
  state: PosState;
  vars: AppVariables;
  client: FlowTenantApi;
  sessionHooks: FlowSessionHooks & ShellSessionHooks;
  win?: Window;
  registries?: Registries;
  isDesktop?: () => boolean;
  loadWindow?: () => Promise<DesktopWindow | null>;
  appVersion?: string;
  newId?: () => string;
  now?: () => Date;
  autosaveDelayMs?: number;
}

function randomId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `alert-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export function createShell(options: ShellOptions): ShellContext {
  const win = options.win ?? window;
  const registries = options.registries ?? createRegistries();
  const autosaveDelay = options.autosaveDelayMs ?? 250;
  const ctx = {} as ShellContext;
  const flows: FlowContext = {
    state: options.state,
    vars: options.vars,
    client: options.client,
    hooks: options.sessionHooks,
    render: () => ctx.render(),
    showToast: (text, tone) => ctx.showToast(text, tone),
    setPendingFocus: (key) => ctx.setPendingFocus(key),
  };
  Object.assign(ctx, {
    root: options.root,
    doc: options.root.ownerDocument,
    win,
    state: options.state,
    vars: options.vars,
    registries,
    flows,
    session: options.sessionHooks,
    appVersion: options.appVersion ?? "0.1.25",
    isDesktop: options.isDesktop ?? (() => false),
    loadWindow: options.loadWindow ?? (async () => null),
    afterRender: [],
    newId: options.newId ?? randomId,
    now: options.now ?? (() => new Date()),
  } satisfies Omit<ShellContext, "render" | "scheduleRender" | "showToast" | "setPendingFocus" | "scheduleAutosave" | "cancelAutosave">);
  ctx.render = () => renderApp(ctx);
  ctx.scheduleRender = createRenderScheduler(() => ctx.render(), win);
  ctx.showToast = (text: string, tone: ToastTone = "info") => showToast(ctx, text, tone);
  ctx.setPendingFocus = (target: FocusTarget | null) => {
    ctx.vars.pendingFocus = target;
  };
  // The application replaces this with the billing workspace's autosave;
  // until then the same timer saves through the registered handler.
  const autosave = createAutosave({
    save: async () => {
      await registries.handlers.saveActiveDraft?.(false);
    },
    isSuspended: () => isEditingPostedInvoice(ctx),
    delayMs: autosaveDelay,
  });
  ctx.scheduleAutosave = () => autosave.schedule();
  ctx.cancelAutosave = () => autosave.cancel();
  return ctx;
}

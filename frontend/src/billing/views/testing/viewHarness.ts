// A billing screen over the billing test harness, for the view tests: the
// state, the application variables and the contexts the views read.
import { createAppVariables, type AppVariables } from "../../../state/appVariables";
import type { PosState } from "../../../state/posState";
import type { CatalogProduct } from "../../../state/types";
import type { CheckoutViewContext } from "../../../checkout/views/context";
import { createHarness, type Harness } from "../../testing/harness";
import type { PickerContext } from "../../search/context";
import type { SalesViewContext } from "../context";

export interface ViewHarness extends Harness {
  state: PosState;
  vars: AppVariables;
  view: SalesViewContext;
  picker: PickerContext;
  flags: { complete: boolean; reviewing: boolean; editing: boolean };
  pickerFocus: unknown[];
  timers: { pending: Array<{ fn: () => void; ms: number; id: number }>; fire(): void };
}

export function createViewHarness(catalog: CatalogProduct[] = []): ViewHarness {
  const h = createHarness({ catalog });
  const state = h.ctx.state as PosState;
  const vars = createAppVariables({ tenantTimeZone: "Asia/Kolkata", now: new Date("2026-06-15T06:00:00Z") });
  vars.screenPhase = "ready";
  // Billing and the views share the same variables, as in the application.
  h.ctx.vars = vars;
  state.cart = [];
  state.notice = "";
  state.pendingSyncCount = 0;
  const flags = { complete: false, reviewing: false, editing: false };
  const checkout: CheckoutViewContext = {
    state,
    vars,
    links: () => ({ desktop: false, baseUrl: "https://demo.talvex.test", pageUrl: "http://127.0.0.1/index.html" }),
    now: () => new Date("2026-06-15T06:00:00Z"),
  };
  const view: SalesViewContext = {
    state,
    vars,
    billing: h.ctx,
    payment: { state, hooks: { render: () => undefined, newId: () => "x", setPendingFocus: () => undefined } },
    checkout,
    isEditingPostedInvoice: () => flags.editing,
    isReviewingPostedInvoice: () => flags.reviewing,
    isActiveBillComplete: () => flags.complete,
  };
  const pickerFocus: unknown[] = [];
  const pending: Array<{ fn: () => void; ms: number; id: number }> = [];
  let timerIds = 0;
  const timers = {
    pending,
    fire() {
      const due = pending.splice(0);
      for (const t of due) t.fn();
    },
  };
  const picker: PickerContext = {
    state,
    vars,
    billing: h.ctx,
    hooks: {
      render: () => void (h.seen.renders += 1),
      setPendingFocus: (target) => {
        pickerFocus.push(target);
        vars.pendingFocus = target;
      },
      scheduleAutosave: () => undefined,
      showToast: (text, tone) => void h.seen.toasts.push({ text, tone }),
      activeElement: () => null,
      focusQuickProductSearch: () => undefined,
    },
    timers: {
      setTimeout: (fn, ms) => {
        const id = ++timerIds;
        pending.push({ fn, ms, id });
        return id as unknown as ReturnType<typeof setTimeout>;
      },
      clearTimeout: (timer) => {
        const index = pending.findIndex((t) => t.id === (timer as unknown as number));
        if (index >= 0) pending.splice(index, 1);
      },
    },
  };
  return { ...h, state, vars, view, picker, flags, pickerFocus, timers };
}

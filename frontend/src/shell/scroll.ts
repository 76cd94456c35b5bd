// Scroll positions of long lists, kept across full re-renders.
import { infiniteScrollThresholdPx } from "../state/constants";
import type { ShellContext } from "./context";

export function isNearScrollEnd(el: HTMLElement): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight <= infiniteScrollThresholdPx;
}

type ScrollKey =
  | "posAsideScrollTop"
  | "invoiceListScrollTop"
  | "salesReturnListScrollTop"
  | "customerTransactionsScrollTop"
  | "customerTransactionDetailScrollTop"
  | "salesReturnScrollTop";

function keep(ctx: ShellContext, el: HTMLElement | null, key: ScrollKey, onScroll?: (el: HTMLElement) => void): void {
  if (!el) return;
  // A fresh element starts at the top; writing 0 would only force a layout.
  if (ctx.vars[key] !== 0) el.scrollTop = ctx.vars[key];
  el.addEventListener(
    "scroll",
    () => {
      ctx.vars[key] = el.scrollTop;
      onScroll?.(el);
    },
    { passive: true },
  );
}

/** The aside's scroll position as the render is about to replace it. */
export function rememberAsideScroll(ctx: ShellContext): void {
  const aside = ctx.root.querySelector<HTMLElement>("[data-pos-aside-scroll]");
  if (aside) ctx.vars.posAsideScrollTop = aside.scrollTop;
}

export function restoreScrollPositions(ctx: ShellContext): void {
  const { root, vars } = ctx;
  const h = ctx.registries.handlers;
  const aside = root.querySelector<HTMLElement>("[data-pos-aside-scroll]");
  if (aside) {
    // Smooth scrolling would animate every render back into place.
    const previous = aside.style.scrollBehavior;
    aside.style.scrollBehavior = "auto";
    keep(ctx, aside, "posAsideScrollTop");
    const raf = ctx.win.requestAnimationFrame?.bind(ctx.win) ?? ((fn: FrameRequestCallback) => setTimeout(() => fn(0), 16));
    raf(() => {
      aside.style.scrollBehavior = previous;
    });
  }
  keep(ctx, root.querySelector<HTMLElement>('[data-invoice-workspace-list="true"]'), "invoiceListScrollTop", (el) => {
    if (vars.workspace === "invoices" && isNearScrollEnd(el)) void h.loadMoreInvoices?.();
  });
  if (vars.workspace === "sales-returns-list") {
    keep(ctx, root.querySelector<HTMLElement>(".desktop-invoice-browser__list"), "salesReturnListScrollTop");
  }
  const history = root.querySelector<HTMLElement>('[data-customer-transactions-scroll="true"]');
  if (vars.customerTransactionDetail || vars.customerTransactionDetailLoading) {
    keep(ctx, history, "customerTransactionDetailScrollTop");
  } else {
    keep(ctx, history, "customerTransactionsScrollTop", (el) => {
      if (vars.customerTransactionsOpen && isNearScrollEnd(el)) void h.loadMoreCustomerTransactions?.();
    });
  }
  keep(ctx, root.querySelector<HTMLElement>('[data-sales-return-scroll="true"]'), "salesReturnScrollTop");
}

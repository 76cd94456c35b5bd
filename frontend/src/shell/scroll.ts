// Scroll positions of long lists. The render keeps a list's element when it
// can, and with it the position; a list that is new (another workspace, a
// reopened panel) is put back where it was, and a list whose remembered
// position a handler has reset is moved there.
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

interface Tracked {
  key: ScrollKey;
  onScroll?: (el: HTMLElement) => void;
  /** The position this element was last seen or put at. */
  seen: number;
}

// One scroll listener per element, however many renders it lives through.
const tracked = new WeakMap<HTMLElement, Tracked>();

function keep(
  ctx: ShellContext,
  el: HTMLElement | null,
  key: ScrollKey,
  onScroll?: (el: HTMLElement) => void,
  around: (el: HTMLElement, move: () => void) => void = (_el, move) => move(),
): void {
  if (!el) return;
  const wanted = ctx.vars[key];
  let entry = tracked.get(el);
  if (!entry) {
    const fresh: Tracked = { key, onScroll, seen: 0 };
    tracked.set(el, fresh);
    el.addEventListener(
      "scroll",
      () => {
        fresh.seen = el.scrollTop;
        ctx.vars[fresh.key] = fresh.seen;
        fresh.onScroll?.(el);
      },
      { passive: true },
    );
    entry = fresh;
  }
  // The same element may serve another list now (history list and detail).
  entry.key = key;
  entry.onScroll = onScroll;
  // Only a position that differs from what the element has is written: a
  // write (also of 0 into a new element) would force a layout on every render.
  if (wanted === entry.seen) return;
  entry.seen = wanted;
  around(el, () => {
    el.scrollTop = wanted;
  });
}

export function restoreScrollPositions(ctx: ShellContext): void {
  const { root, vars } = ctx;
  const h = ctx.registries.handlers;
  const aside = root.querySelector<HTMLElement>("[data-pos-aside-scroll]");
  // Smooth scrolling would animate a restored position into place.
  keep(ctx, aside, "posAsideScrollTop", undefined, (el, move) => {
    const previous = el.style.scrollBehavior;
    el.style.scrollBehavior = "auto";
    move();
    const raf = ctx.win.requestAnimationFrame?.bind(ctx.win) ?? ((fn: FrameRequestCallback) => setTimeout(() => fn(0), 16));
    raf(() => {
      el.style.scrollBehavior = previous;
    });
  });
  keep(ctx, root.querySelector<HTMLElement>('[data-invoice-workspace-list="true"]'), "invoiceListScrollTop", (el) => {
    if (vars.workspace === "invoices" && isNearScrollEnd(el)) void h.loadMoreInvoices?.();
  });
  if (vars.workspace === "sales-returns-list") {
    keep(ctx, root.querySelector<HTMLElement>('[data-sales-return-list="true"]'), "salesReturnListScrollTop");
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

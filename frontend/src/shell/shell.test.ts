// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { html } from "../state/html";
import type { AlertEntry, DesktopWindow } from "./context";
import { applyPendingFocus } from "./focus";
import { registerViews } from "./handlers";
import { createTestShell, settle, type TestShell } from "./testing/harness";

let t: TestShell;

beforeEach(() => {
  vi.useFakeTimers();
  t = createTestShell();
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function ready(shell: TestShell = t): void {
  shell.ctx.vars.screenPhase = "ready";
  shell.ctx.render();
}

describe("focus across renders", () => {
  it("a pending target on the e-mail field focuses it without throwing and is cleared", () => {
    const { ctx } = t;
    ctx.vars.screenPhase = "login";
    ctx.vars.loginForm = { baseUrl: "https://t.test", email: "a@b.test", password: "" };
    ctx.setPendingFocus("tenant-email");
    expect(() => ctx.render()).not.toThrow();
    expect(document.activeElement?.getAttribute("data-auth-email")).toBe("true");
    expect(ctx.vars.pendingFocus).toBeNull();
  });

  it("a target whose element refuses focus still clears itself, so later renders work", () => {
    const { ctx } = t;
    ready();
    const field = ctx.root.querySelector<HTMLInputElement>('[data-customer-input="true"]');
    vi.spyOn(HTMLElement.prototype, "focus").mockImplementationOnce(() => {
      throw new Error("boom");
    });
    ctx.setPendingFocus("customer-input");
    expect(() => applyPendingFocus(ctx)).not.toThrow();
    expect(ctx.vars.pendingFocus).toBeNull();
    expect(field).not.toBeNull();
  });

  it("a pending target on a disabled field goes to the quick product search", () => {
    const { ctx } = t;
    registerViews(ctx.registries, {
      sales: () => html`<input data-quick-product-search-input="true" /><input data-qty-input="l1" value="2" disabled />`,
    });
    ctx.setPendingFocus({ kind: "quantity", lineId: "l1", select: true });
    ready();
    expect(document.activeElement?.hasAttribute("data-quick-product-search-input")).toBe(true);
  });

  it("typing in the middle of the customer field keeps the caret through the render it causes", () => {
    const { ctx } = t;
    ctx.state.customerName = "Anand";
    ready();
    const field = ctx.root.querySelector<HTMLInputElement>('[data-customer-input="true"]') as HTMLInputElement;
    field.focus();
    field.value = "Anxand";
    field.setSelectionRange(3, 3);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    const after = ctx.root.querySelector<HTMLInputElement>('[data-customer-input="true"]') as HTMLInputElement;
    expect(after).toBe(field);
    expect(document.activeElement).toBe(after);
    expect(after.value).toBe("Anxand");
    expect([after.selectionStart, after.selectionEnd]).toEqual([3, 3]);
  });

  it("a focused field without a pending target is refocused with its selection after an unrelated render", () => {
    const { ctx } = t;
    ctx.state.rowSearchTerm = "paracetamol";
    ready();
    const field = ctx.root.querySelector<HTMLInputElement>('[data-focus-key="row-search"]') as HTMLInputElement;
    field.focus();
    field.setSelectionRange(2, 5);
    ctx.render();
    const after = document.activeElement as HTMLInputElement;
    expect(after.getAttribute("data-focus-key")).toBe("row-search");
    expect([after.selectionStart, after.selectionEnd]).toEqual([2, 5]);
  });
});

describe("page-only fields", () => {
  it("a typed opening cash survives the render of an expiring toast", () => {
    const { ctx } = t;
    ctx.vars.workspace = "cash-sessions";
    registerViews(ctx.registries, {
      cashSessions: () => html`<input id="cash-session-opening" type="number" value="" /><textarea id="cash-session-opening-note"></textarea>`,
    });
    ready();
    (document.getElementById("cash-session-opening") as HTMLInputElement).value = "1500";
    (document.getElementById("cash-session-opening-note") as HTMLTextAreaElement).value = "float from safe";
    ctx.showToast("Invoice synced.", "info");
    ctx.render();
    vi.advanceTimersByTime(3_200);
    expect(ctx.root.querySelector(".pos-toast")).toBeNull();
    expect((document.getElementById("cash-session-opening") as HTMLInputElement).value).toBe("1500");
    expect((document.getElementById("cash-session-opening-note") as HTMLTextAreaElement).value).toBe("float from safe");
  });
});

describe("toasts and the alert feed", () => {
  it("shows a toast for 3,200 ms; a new one restarts the time", () => {
    const { ctx } = t;
    ready();
    ctx.showToast("First", "info");
    ctx.render();
    vi.advanceTimersByTime(3_000);
    ctx.showToast("Second", "warning");
    ctx.render();
    vi.advanceTimersByTime(3_000);
    expect(ctx.root.querySelector(".pos-toast.pos-toast--warning")?.textContent).toBe("Second");
    vi.advanceTimersByTime(200);
    expect(ctx.root.querySelector(".pos-toast")).toBeNull();
  });

  it("folds repeats of the newest entry and keeps twelve", () => {
    const { ctx } = t;
    for (let i = 0; i < 3; i += 1) ctx.showToast("Stock low", "warning");
    const feed = () => ctx.vars.alertFeed as AlertEntry[];
    expect(feed()).toHaveLength(1);
    ctx.showToast("Other", "info");
    ctx.showToast("Stock low", "warning");
    expect(feed().map((e) => e.text)).toEqual(["Stock low", "Other", "Stock low"]);
    for (let i = 1; i <= 12; i += 1) ctx.showToast(`Alert ${i}`, "info");
    expect(feed()).toHaveLength(12);
    expect(feed()[11].text).toBe("Alert 1");
  });

  it("escapes server text in the toast and the alert feed; opening the panel clears the badge", () => {
    const { ctx } = t;
    ready();
    ctx.showToast('<img src=x onerror="alert(1)">', "warning");
    ctx.render();
    expect(ctx.root.querySelector(".desktop-alert-badge")?.textContent).toBe("1");
    expect(ctx.root.querySelector("img")).toBeNull();
    ctx.root.querySelector<HTMLElement>('[data-action="toggle-alert-panel"]')?.click();
    expect(ctx.root.querySelector(".desktop-alert-item__text")?.textContent).toBe('<img src=x onerror="alert(1)">');
    expect(ctx.root.querySelector("img")).toBeNull();
    expect(ctx.root.querySelector(".desktop-alert-badge")).toBeNull();
    ctx.root.querySelector<HTMLElement>('[data-action="clear-alerts"]')?.click();
    expect(ctx.root.querySelector(".desktop-alert-empty")?.textContent).toBe("No recent alerts yet.");
    expect(ctx.root.querySelector(".desktop-alert-panel__clear")).toBeNull();
  });
});

describe("render loop and window", () => {
  it("ten scheduled renders in one frame render once", () => {
    const { ctx } = t;
    for (let i = 0; i < 10; i += 1) ctx.scheduleRender();
    expect(t.frames).toHaveLength(1);
    t.frames[0](0);
    expect(t.renders()).toBe(1);
  });

  it("subscribes to the window's resize once, however many renders run while it loads", async () => {
    let subscriptions = 0;
    let release: (v: boolean) => void = () => undefined;
    const win: DesktopWindow = {
      isMaximized: () => new Promise<boolean>((resolve) => (release = resolve)),
      minimize: async () => undefined,
      toggleMaximize: async () => undefined,
      close: async () => undefined,
      startDragging: async () => undefined,
      onResized: async () => {
        subscriptions += 1;
        return () => undefined;
      },
    };
    const shell = createTestShell({ windowImpl: win, desktop: true });
    shell.ctx.vars.screenPhase = "ready";
    for (let i = 0; i < 5; i += 1) shell.ctx.render();
    await settle();
    release(true);
    await settle();
    shell.ctx.render();
    await settle();
    expect(subscriptions).toBe(1);
    expect(shell.ctx.vars.windowMaximized).toBe(true);
    expect(shell.ctx.root.querySelector('[data-action="desktop-toggle-maximize-window"]')?.getAttribute("title")).toBe("Restore window");
  });

  it("the sign-in screens' strip moves the window unless it is maximized, and its buttons minimize and close it", async () => {
    const calls: string[] = [];
    let maximized = false;
    const win: DesktopWindow = {
      isMaximized: async () => maximized,
      minimize: async () => void calls.push("minimize"),
      toggleMaximize: async () => void calls.push("toggle"),
      close: async () => void calls.push("close"),
      startDragging: async () => void calls.push("drag"),
      onResized: async () => () => undefined,
    };
    const shell = createTestShell({ windowImpl: win, desktop: true });
    for (const phase of ["loading", "login", "store", "register"] as const) {
      shell.ctx.vars.screenPhase = phase;
      shell.ctx.render();
      expect(shell.ctx.root.querySelector('[data-action="desktop-toggle-maximize-window"]')).toBeNull();
      const press = (selector: string) =>
        shell.ctx.root.querySelector(selector)?.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
      press(".desktop-auth-topbar__drag");
      press('[data-action="desktop-close-window"]');
      await settle();
      maximized = true;
      press(".desktop-auth-topbar__drag");
      await settle();
      maximized = false;
      shell.ctx.root.querySelector<HTMLElement>('[data-action="desktop-minimize-window"]')?.click();
      shell.ctx.root.querySelector<HTMLElement>('[data-action="desktop-close-window"]')?.click();
      await settle();
      expect(calls.splice(0)).toEqual(["drag", "minimize", "close"]);
    }
  });

  it("the window buttons explain themselves in a browser preview", async () => {
    const { ctx } = t;
    ready();
    ctx.root.querySelector<HTMLElement>('[data-action="desktop-close-window"]')?.click();
    await settle();
    expect(ctx.root.querySelector(".pos-toast")?.textContent).toBe(
      "Close works in the packaged desktop app. Browser preview keeps the page open.",
    );
  });

  it("the title bar escapes state text and shows capped counts", () => {
    const { ctx } = t;
    ctx.state.storeName = "<script>x</script>";
    ctx.state.cashierName = "sunita lal prasad";
    ctx.state.failedSyncCount = 150;
    ready();
    expect(ctx.root.querySelector("script")).toBeNull();
    expect(ctx.root.querySelector(".desktop-browser-store")?.textContent).toContain("<script>x</script>");
    expect(ctx.root.querySelector(".desktop-profile-button__avatar")?.textContent).toBe("SL");
    expect(ctx.root.querySelector(".desktop-sync-failed span")?.textContent).toBe("99+");
  });
});

describe("page events", () => {
  it("the revoked session returns to sign-in with URL and e-mail kept and the focus in the password", async () => {
    const { ctx } = t;
    ctx.vars.loginForm = { baseUrl: "https://t.test", email: "a@b.test", password: "secret" };
    ctx.vars.currentSession = { baseUrl: "https://t.test", token: "tok" };
    ready();
    window.dispatchEvent(new CustomEvent("talvex:desktop-session-revoked", { detail: { message: "" } }));
    await settle();
    expect(ctx.vars.screenPhase).toBe("login");
    expect(ctx.vars.loginForm).toEqual({ baseUrl: "https://t.test", email: "a@b.test", password: "" });
    expect(ctx.root.querySelector(".desktop-auth-error")?.textContent).toBe(
      "This desktop session was logged out by an administrator. Please sign in again.",
    );
    expect(document.activeElement?.getAttribute("data-auth-password")).toBe("true");
    expect(t.calls.map((c) => c[0])).toEqual(expect.arrayContaining(["session.stopHeartbeat", "session.clear", "session.dropScope"]));
  });

  it("suspension warns once and re-arms the heartbeat while ready", () => {
    const { ctx } = t;
    ready();
    const fire = () => window.dispatchEvent(new CustomEvent("talvex:tenant-access-suspended", { detail: { message: "Tenant on hold." } }));
    fire();
    fire();
    expect(ctx.state.connection).toBe("suspended");
    expect((ctx.vars.alertFeed as AlertEntry[]).map((e) => e.text)).toEqual(["Tenant on hold."]);
    expect(t.calls.filter((c) => c[0] === "session.scheduleHeartbeat")).toHaveLength(2);
  });
});

describe("leaving a quantity field", () => {
  it("commits only an edited quantity, so an untouched field never re-renders under a click", () => {
    const { ctx } = t;
    registerViews(ctx.registries, {
      sales: () => html`<input data-qty-input="l1" value="2" /><button data-action="sync-now">Sync</button>`,
    });
    ready();
    const commits = () => t.calls.filter((c) => c[0] === "setLineQuantity");
    const field = ctx.root.querySelector<HTMLInputElement>("[data-qty-input]") as HTMLInputElement;
    field.focus();
    field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(commits()).toEqual([]);
    field.value = "5";
    field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(commits()).toEqual([["setLineQuantity", "l1", 5]]);
  });
});

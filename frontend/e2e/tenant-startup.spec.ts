// Starting the point of sale from a stored session, in Debian's chromium against
// the fake tenant server: online, offline within the register's allowance, past
// it (locked), and a tenant suspended in the middle of a session.
import { expect, test, type Page } from "@playwright/test";
import { DEMO_EMAIL, DEMO_PASSWORD, startTenant, type RunningTenant } from "./support/fakeTenant";

const HOUR_MS = 3_600_000;
const REGISTER_ID = 101; // the first free register of store 1, "Counter 1"
const REGISTER_NAME = "Counter 1";
const SESSION_KEY = "talvex.desktop.tenantSession.v1";
const MEMO_KEY = "talvex.desktop.tenantSuspension.v1";
const SUSPENDED_MESSAGE = "Access to this tenant has been suspended. Contact your administrator.";
const READY = ".desktop-browser-chrome"; // the title bar of the point of sale
const NOTICE = ".desktop-session-strip__notice, .pos-notice";
const OFFLINE_LIMIT = "No internet connection. Offline limit reached. Connect to the network to resume.";

interface LogEntry {
  method: string;
  path: string;
  bearer: string;
  status: unknown;
}

let tenant: RunningTenant;
let tenantClosed = false;

test.beforeEach(async ({ page }) => {
  tenant = await startTenant();
  tenantClosed = false;
  // No drawer to open before the first bill.
  await tenant.control("POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });
  // Time flows as usual until a test moves it; the page keeps the clock over reloads.
  await page.clock.install();
});

test.afterEach(async () => {
  if (!tenantClosed) await tenant?.close();
});

async function stopTenant(): Promise<void> {
  tenantClosed = true;
  await tenant.close();
}

async function requests(path: string, method = "GET"): Promise<LogEntry[]> {
  const log = (await tenant.control("GET", `/log?path=${encodeURIComponent(path)}&method=${method}`)) as {
    requests: LogEntry[];
  };
  return log.requests;
}

/**
 * Signs in to store 1 up to the point of sale and leaves the session where a
 * plain browser's start-up finds it. The desktop program keeps it in the vault;
 * a browser preview has no vault and reads the older browser copy instead.
 */
async function signInAndKeepSession(page: Page): Promise<void> {
  const login = page.waitForResponse((r) => new URL(r.url()).pathname === "/desktop/auth/login" && r.request().method() === "POST");
  await page.goto("/");
  await expect(page.locator(".desktop-auth-title")).toHaveText("Tenant sign in", { timeout: 20_000 });
  await page.locator("[data-auth-base-url]").fill(tenant.baseUrl);
  await page.locator("[data-auth-email]").fill(DEMO_EMAIL);
  await page.locator("[data-auth-password]").fill(DEMO_PASSWORD);
  await page.locator("[data-auth-password]").press("Enter");
  // The user's last store is chosen for them; this new device then waits for approval.
  await expect(page.locator(".desktop-auth-title")).toHaveText("Register approval required");
  await expect(page.locator(".desktop-register-details__code")).not.toHaveText("Creating...");
  const refreshed = page.waitForEvent("console", (m) => m.text().startsWith("Desktop master data refresh completed"));
  await tenant.control("POST", "/register-claims/approve", {});
  await page.locator('[data-action="refresh-register-approval"]').click();
  await expect(page.locator(READY)).toBeVisible({ timeout: 20_000 });
  // The master data that follows the approval has arrived; nothing of the sign-in is still running.
  await refreshed;
  const answer = (await (await login).json()) as { auth?: { token?: string } };
  const token = answer.auth?.token;
  expect(token, "the sign-in answer carries a token").toBeTruthy();
  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [SESSION_KEY, JSON.stringify({ baseUrl: tenant.baseUrl, token })]);
  await expect(page.locator(".desktop-status")).toHaveText("Online");
}

async function reloadToReady(page: Page): Promise<void> {
  await page.reload();
  await expect(page.locator(READY)).toBeVisible({ timeout: 20_000 });
}

/** Moves the page's clock on without firing timers, as if the register had been off. */
async function registerWasOffFor(page: Page, ms: number): Promise<void> {
  await page.clock.setSystemTime(Date.now() + ms);
}

async function makeUnreachable(how: "stopped" | "dropped"): Promise<void> {
  if (how === "stopped") await stopTenant();
  else await tenant.control("POST", "/faults", { path: "/desktop/*", drop: true });
}

async function expectConnection(page: Page, label: string, state: string): Promise<void> {
  const badge = page.locator(".desktop-status");
  await expect(badge).toHaveText(label);
  await expect(badge).toHaveClass(new RegExp(`desktop-status--${state}\\b`));
}

/** Asks for a cash payment of the (empty) bill; the refusal comes as a toast. */
async function expectCashCheckoutRefused(page: Page, refusal: string): Promise<void> {
  await page.locator('[data-action="checkout-cash"]').click();
  await expect(page.locator(".pos-toast")).toHaveText(refusal);
  await expect(page.locator(".payentry-panel")).toHaveCount(0);
}

test("a stored session restores online to the point of sale and keeps its heartbeat", async ({ page }) => {
  await signInAndKeepSession(page);
  await tenant.control("DELETE", "/log");

  await reloadToReady(page);
  await expectConnection(page, "Online", "online");
  await expect(page.locator(".desktop-auth-card")).toHaveCount(0);
  const restores = await requests("/desktop/bootstrap");
  expect(restores.length).toBeGreaterThanOrEqual(1);
  expect(restores[0].bearer).toBe("valid");
  expect(restores[0].status).toBe(200);
  expect(await requests("/desktop/auth/login", "POST")).toEqual([]);

  // The online beat comes every 30 seconds; once the context is fresh it asks for the status only.
  const beats = async () => (await requests("/desktop/status")).length + (await requests("/desktop/bootstrap")).length;
  const afterRestore = await beats();
  await page.clock.fastForward(29_000);
  await page.waitForTimeout(300);
  expect(await beats()).toBe(afterRestore);
  await page.clock.fastForward(1_000);
  await expect.poll(beats).toBe(afterRestore + 1);
  await page.clock.fastForward(30_000);
  await expect.poll(async () => (await requests("/desktop/status")).length).toBe(1);
  await expectConnection(page, "Online", "online");
});

test("a local database that does not answer at start: the register says so, and Try again starts it once the database answers", async ({ page, context }) => {
  await signInAndKeepSession(page);
  // Another window of the program holds the database in a write that does not end.
  const holder = await context.newPage();
  await holder.route("**/hold.html", (route) => route.fulfill({ contentType: "text/html", body: "<!doctype html><title>hold</title>" }));
  await holder.goto("/hold.html");
  await holder.evaluate(
    () =>
      new Promise<void>((resolve, reject) => {
        const open = indexedDB.open("talvex-desktop-cache-v1");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const store = open.result.transaction("key-value", "readwrite").objectStore("key-value");
          const held = window as unknown as { held: boolean };
          held.held = true;
          const spin = (): void => {
            if (held.held) store.get("held").onsuccess = spin;
          };
          spin();
          resolve();
        };
      }),
  );
  await page.reload();
  const title = page.locator(".desktop-auth-title");
  await expect(title).toHaveText("Restoring desktop session", { timeout: 20_000 });
  // The wait on the cache read runs out; time moves only as far as it must.
  await expect
    .poll(async () => {
      await page.clock.fastForward(2_000);
      return title.textContent();
    }, { timeout: 30_000 })
    .toBe("Local database not responding");
  await expect(page.locator(".desktop-auth-error")).toHaveText(
    "The local database on this computer did not answer in time, so the register could not start. Nothing stored was changed. Close any other Talvex Desktop POS window, then try again.",
  );
  await expect(page.locator(READY)).toHaveCount(0);

  await holder.evaluate(() => {
    (window as unknown as { held: boolean }).held = false;
  });
  await holder.close();
  await page.locator('[data-action="retry-desktop-start"]').click();
  await expect(page.locator(READY)).toBeVisible({ timeout: 20_000 });
  await expectConnection(page, "Online", "online");
  // The catalog comes from the cache as it was stored.
  await page.locator("[data-quick-product-search-input]").fill("ors");
  await page.locator("[data-quick-product-search-input]").press("Enter");
  await expect(page.locator(".picker-card").filter({ hasText: "ORS Sachet Orange" }).first()).toBeVisible();
});

const offlineStarts = [
  { how: "stopped", foreignMemo: false },
  { how: "dropped", foreignMemo: false },
  // A suspension memo of another tenant address does not apply to this session.
  { how: "dropped", foreignMemo: true },
] as const;

for (const { how, foreignMemo } of offlineStarts) {
  const title = `server ${how}${foreignMemo ? ", another tenant's suspension memo" : ""}, approved context 30 hours old, allowance 2 days: starts offline with billing allowed`;
  test(title, async ({ page }) => {
    await tenant.control("POST", `/registers/${REGISTER_ID}`, { maximum_offline_duration_days: 2 });
    await signInAndKeepSession(page);
    if (foreignMemo) {
      const memo = JSON.stringify({ baseUrl: "https://other-tenant.example.com", message: "Suspended elsewhere." });
      await page.evaluate(([key, text]) => localStorage.setItem(key, text), [MEMO_KEY, memo]);
    }
    await makeUnreachable(how);
    await registerWasOffFor(page, 30 * HOUR_MS);

    await reloadToReady(page);
    await expectConnection(page, "Offline", "offline");
    const notice = `Server unavailable. ${REGISTER_NAME} is using its approved offline access.`;
    await expect(page.locator(NOTICE).first()).toHaveText(notice);

    // Nothing of the connection blocks the bill: the first refusal is the empty cart.
    await expectCashCheckoutRefused(page, "Add at least one item before checkout.");
    await expectConnection(page, "Offline", "offline");
  });
}

test("server unreachable past the register's 1-day allowance: locked, retried every 5 seconds, unlocked when it answers", async ({ page }) => {
  await tenant.control("POST", `/registers/${REGISTER_ID}`, { maximum_offline_duration_days: 1 });
  await signInAndKeepSession(page);
  await makeUnreachable("dropped");
  await registerWasOffFor(page, 30 * HOUR_MS);
  await tenant.control("DELETE", "/log");

  await page.reload();
  await expect(page.locator(".desktop-auth-title")).toHaveText("Connection required");
  await expect(page.locator(".desktop-auth-copy")).toHaveText(OFFLINE_LIMIT);
  await expect(page.locator(".desktop-auth-status")).toHaveText("Waiting for connection. Reconnecting automatically...");
  await expect(page.locator(READY)).toHaveCount(0);

  const tried = (await requests("/desktop/bootstrap")).length;
  expect(tried).toBeGreaterThanOrEqual(1);
  await page.clock.fastForward(5_000);
  await expect.poll(async () => (await requests("/desktop/bootstrap")).length).toBeGreaterThan(tried);
  await expect(page.locator(".desktop-auth-title")).toHaveText("Connection required");

  await tenant.control("DELETE", "/faults");
  await page.clock.fastForward(5_000);
  await expect(page.locator(READY)).toBeVisible({ timeout: 20_000 });
  await expectConnection(page, "Online", "online");
});

test("a tenant suspended mid-session: the next beat suspends, a reload starts suspended, from the memo when the server is gone", async ({ page }) => {
  await signInAndKeepSession(page);
  await tenant.control("POST", "/tenant", { tenant: "pharmacy", suspended: true });

  await page.clock.fastForward(30_000);
  await expectConnection(page, "Suspended", "suspended");
  await expect(page.locator(NOTICE).first()).toHaveText(SUSPENDED_MESSAGE);
  const memo = await page.evaluate((key) => localStorage.getItem(key), MEMO_KEY);
  expect(JSON.parse(memo ?? "null")).toEqual({ baseUrl: tenant.baseUrl, message: SUSPENDED_MESSAGE });

  // Billing is refused before anything else, even with an empty bill.
  await expectCashCheckoutRefused(
    page,
    "This tenant is suspended. Billing will be available again after the tenant is reactivated.",
  );

  // The server still answers with the suspension (a 403, which must not sign out).
  await reloadToReady(page);
  await expectConnection(page, "Suspended", "suspended");
  await expect(page.locator(NOTICE).first()).toHaveText(SUSPENDED_MESSAGE);

  // The server is gone: the memo alone starts it suspended, not offline.
  await makeUnreachable("dropped");
  await reloadToReady(page);
  await expectConnection(page, "Suspended", "suspended");
  await expect(page.locator(NOTICE).first()).toHaveText(SUSPENDED_MESSAGE);
  await expectCashCheckoutRefused(
    page,
    "This tenant is suspended. Billing will be available again after the tenant is reactivated.",
  );

  // Reactivated and reachable again: the 5-second beat restores access and drops the memo.
  await tenant.control("DELETE", "/faults");
  await tenant.control("POST", "/tenant", { tenant: "pharmacy", suspended: false });
  await page.clock.fastForward(5_000);
  await expectConnection(page, "Online", "online");
  await expect(page.locator(NOTICE).first()).toContainText("Tenant access restored.");
  expect(await page.evaluate((key) => localStorage.getItem(key), MEMO_KEY)).toBeNull();
});

// The front end's only way to the tenant server, and the keeper of the stored session.
import { invoke, isDesktop } from "../platform/bridge";
import type { NewCustomerForm } from "../state/appVariables";
import type { DesktopBootstrapPayload } from "../state/types";
import { readPostedInvoice, type InvoiceListPage, type InvoiceListQuery, type PostedInvoice } from "../state/postedInvoice";
import type { MasterBootstrapAfter, MasterCheckpoint } from "../store/masterTypes";
import { buildTenantUrl, normalizeTenantBaseUrl } from "./baseUrl";
import {
  DesktopTenantSessionError,
  MSG_INVALID_BOOTSTRAP_PAGE,
  MSG_INVALID_CHANGES,
  MSG_INVALID_CONTEXT,
  MSG_INVALID_CUSTOMER,
  MSG_INVALID_DOCTOR,
  MSG_INVALID_INVOICE,
  MSG_INVALID_INVOICE_LIST,
  MSG_INVALID_RETURN_LIST,
  MSG_INVALID_RETURN_PREVIEW,
  MSG_LOGIN_NO_TOKEN,
  MSG_UNREADABLE_RETURN_ANSWER,
  MSG_VAULT_TIMEOUT,
} from "./errors";
import { BOOTSTRAP_PAGE_SIZE, CHANGES_PAGE_SIZE, validBootstrapPage, validBootstrapPayload, validChangeSet } from "./pageRules";
import {
  APPROVED_BOOTSTRAP_KEY,
  LEGACY_SESSION_KEY,
  defaultStorage,
  DEVICE_ID_KEY,
  parseApprovedBootstrap,
  readApprovedBootstrap,
  readItem,
  readLastLogin,
  readOrCreateDeviceId,
  removeItem,
  writeApprovedBootstrap,
  writeItem,
  writeLastLogin,
  type ApprovedBootstrapSnapshot,
  type DesktopLastLogin,
  type KeyValueStorage,
} from "./records";
import { defaultEventTarget, requestJson, type TenantRequestSettings } from "./requestJson";
import { newIdempotencyKey, pathId } from "./pathIds";
import {
  readSalesReturnListPage,
  readSalesReturnPreview,
  readSalesReturnResult,
  SALES_RETURN_PAGE_SIZE,
  type SalesReturnListPage,
  type SalesReturnPreview,
  type SalesReturnRequest,
  type SalesReturnResult,
} from "../state/salesReturn";
import { parseSessionText, sessionText, type DesktopTenantSession } from "./session";
import { RegisterClock } from "./clock";
import { withTimeout } from "./timeout";

export const APP_VERSION = "0.1.25";
export const DEVICE_NAME = "Talvex Desktop POS";
export const SECURE_STORAGE_TIMEOUT_MS = 3000;
export const SESSION_REQUEST_TIMEOUT_MS = 10000;
/** An upload waits this long, plus a second for every 10 kB it sends, and never longer than the cap. */
export const UPLOAD_BASE_TIMEOUT_MS = 20_000;
export const UPLOAD_MAX_TIMEOUT_MS = 180_000;
export const VOID_TIMEOUT_MS = 30_000;
/** A customer or doctor created for a bill: the cashier waits on it. */
export const PARTY_CREATE_TIMEOUT_MS = 15_000;
export const UPDATE_TIMEOUT_MS = 30_000;
/** A return being recorded: its button stays busy until the answer, so it must come or fail. */
export const RETURN_TIMEOUT_MS = 30_000;
/** An invoice or sales-return page, or one invoice: the cashier waits on it with the list or detail on screen. */
export const READ_TIMEOUT_MS = 15_000;
// A master-data page holds thousands of products: it gets longer than a session request, never forever.
export const MASTER_DATA_TIMEOUT_MS = 60_000;

/** The time-out of a sales upload whose request body has `bytes` characters. */
export function uploadTimeoutMs(bytes: number): number {
  return Math.min(UPLOAD_MAX_TIMEOUT_MS, UPLOAD_BASE_TIMEOUT_MS + Math.ceil(Math.max(0, bytes) / 10_000) * 1_000);
}

export type InvokeCommand = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

/**
 * Records that must survive a crash right after they are written (the local
 * database on the desktop). The page's local storage is written lazily and
 * keeps only the browser path's copy.
 */
export interface DurableRecords {
  read(key: string): Promise<string | null>;
  write(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export const DURABLE_KEYS = {
  deviceId: "register-device-id",
  approvedBootstrap: "approved-bootstrap",
  latestSeenTime: "latest-seen-time",
} as const;
export const DURABLE_LOAD_TIMEOUT_MS = 5_000;
export const DURABLE_WRITE_TIMEOUT_MS = 5_000;

export interface DesktopTenantClientOptions {
  invokeCommand?: InvokeCommand;
  secureStorageTimeoutMs?: number;
  sessionRequestTimeoutMs?: number;
  /** The rest default to the running page's own facilities. */
  fetch?: typeof fetch;
  storage?: KeyValueStorage | null;
  events?: EventTarget | null;
  isDesktop?: () => boolean;
  platformName?: string;
  /** Where the register's identity and offline authorisation are kept; none: local storage only. */
  durable?: DurableRecords | null;
  /** A clock that only moves forward (milliseconds); the page's own by default. */
  monotonic?: () => number;
}

export interface LoginForm {
  baseUrl: string;
  email: string;
  password: string;
  deviceName?: string;
  deviceId?: string;
  platform?: string;
}

export interface DesktopStatusResponse {
  selected_store_id: number | null;
  desktop_register: DesktopBootstrapPayload["desktop_register"];
  server_verified_at: string;
  auth: Record<string, unknown>;
}

export interface SyncHealthCounts {
  pendingCount: number;
  failedCount: number;
}

export interface AuthorizedRequest {
  method?: string;
  query?: Array<[string, string | number | undefined | null]>;
  body?: unknown;
  timeoutMs?: number;
  /** Sent as the Idempotency-Key header; reuse it when the same write is retried. */
  idempotencyKey?: string;
}

const MSG_DURABLE_TIMEOUT = "The local database did not answer in time.";

/** A context answer that cannot be applied counts as a failed request (like a server error). */
function checkedContext(answer: unknown): DesktopBootstrapPayload {
  if (!validBootstrapPayload(answer)) throw new DesktopTenantSessionError(MSG_INVALID_CONTEXT, 502, null);
  return answer as DesktopBootstrapPayload;
}

function defaultPlatformName(): string {
  const nav = (globalThis as { navigator?: { platform?: unknown } }).navigator;
  const name = nav && typeof nav.platform === "string" ? nav.platform.trim() : "";
  return name || "Desktop";
}

const trimmedOr = (value: unknown, fallback: string): string =>
  (typeof value === "string" ? value.trim() : "") || fallback;

export class DesktopTenantClient {
  readonly invokeCommand: InvokeCommand;
  readonly secureStorageTimeoutMs: number;
  readonly sessionRequestTimeoutMs: number;
  private readonly fetchFn: typeof fetch;
  private readonly storage: KeyValueStorage | null;
  private readonly events: EventTarget | null;
  private readonly desktop: () => boolean;
  private readonly platform: string;
  private readonly deviceIdMemo = { value: null as string | null };
  private readonly durable: DurableRecords | null;
  /** The approved snapshot as last written durably; undefined until loaded. */
  private durableSnapshot: string | null | undefined = undefined;
  private deviceIdStored = false;
  readonly registerClock: RegisterClock;

  constructor(options: DesktopTenantClientOptions = {}) {
    this.invokeCommand = options.invokeCommand ?? ((name, args) => invoke(name, args ?? {}));
    this.secureStorageTimeoutMs = options.secureStorageTimeoutMs ?? SECURE_STORAGE_TIMEOUT_MS;
    this.sessionRequestTimeoutMs = options.sessionRequestTimeoutMs ?? SESSION_REQUEST_TIMEOUT_MS;
    this.fetchFn = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.events = options.events === undefined ? defaultEventTarget() : options.events;
    this.desktop = options.isDesktop ?? isDesktop;
    this.platform = options.platformName ?? defaultPlatformName();
    this.durable = options.durable ?? null;
    this.registerClock = new RegisterClock(options.monotonic);
  }

  get platformName(): string {
    return this.platform;
  }

  deviceId(): string {
    // Once loaded, the durable id is the one; local storage is only its copy.
    if (this.durable && this.deviceIdMemo.value) return this.deviceIdMemo.value;
    return readOrCreateDeviceId(this.storage, this.deviceIdMemo);
  }

  /**
   * Reads the durable records at start: the device id (an existing local-storage
   * id is taken over; a new one is created and stored), the approved snapshot
   * and the latest time seen. Local storage gets the durable copies back.
   */
  async loadDurableRecords(): Promise<void> {
    const durable = this.durable;
    if (!durable) return;
    const load = async () => {
      const [id, snapshot, seen] = await Promise.all([
        durable.read(DURABLE_KEYS.deviceId),
        durable.read(DURABLE_KEYS.approvedBootstrap),
        durable.read(DURABLE_KEYS.latestSeenTime),
      ]);
      const storedId = (id ?? "").trim();
      if (storedId) {
        this.deviceIdMemo.value = storedId;
        this.deviceIdStored = true;
        if ((readItem(this.storage, DEVICE_ID_KEY) ?? "").trim() !== storedId) writeItem(this.storage, DEVICE_ID_KEY, storedId);
      } else {
        this.deviceIdMemo.value = readOrCreateDeviceId(this.storage, this.deviceIdMemo);
        await this.ensureDeviceIdStored();
      }
      const browserCopy = readItem(this.storage, APPROVED_BOOTSTRAP_KEY);
      if (snapshot === null && browserCopy !== null) {
        // Kept only in local storage by an earlier version: it becomes durable now.
        await durable.write(DURABLE_KEYS.approvedBootstrap, browserCopy);
        this.durableSnapshot = browserCopy;
      } else {
        this.durableSnapshot = snapshot;
        if (snapshot !== null && browserCopy !== snapshot) writeItem(this.storage, APPROVED_BOOTSTRAP_KEY, snapshot);
      }
      this.registerClock.load(seen);
    };
    await withTimeout(load(), DURABLE_LOAD_TIMEOUT_MS, "The local register records did not load in time.");
  }

  /** A durable write that gives up waiting after a while (it may still land). */
  private durableWrite(key: string, value: string): Promise<void> {
    const durable = this.durable;
    if (!durable) return Promise.resolve();
    return withTimeout(durable.write(key, value), DURABLE_WRITE_TIMEOUT_MS, MSG_DURABLE_TIMEOUT);
  }

  /** Writes the device id durably before it goes to the server. */
  async ensureDeviceIdStored(): Promise<void> {
    if (!this.durable || this.deviceIdStored) return;
    const id = this.deviceId();
    try {
      await this.durableWrite(DURABLE_KEYS.deviceId, id);
      this.deviceIdStored = true;
    } catch (error) {
      console.error("Desktop device id could not be stored", error);
    }
  }

  /** Notes the wall clock (and the server's time when it verified the register), storing it now and then. */
  async noteTime(wallMs: number, serverVerifiedAt?: unknown): Promise<void> {
    const serverMs = typeof serverVerifiedAt === "string" ? Date.parse(serverVerifiedAt) : Number.NaN;
    let store = false;
    if (Number.isFinite(serverMs)) {
      this.registerClock.verified(serverMs);
      store = true;
    }
    store = this.registerClock.observe(wallMs) || store;
    if (!store || !this.durable) return;
    try {
      await this.durableWrite(DURABLE_KEYS.latestSeenTime, this.registerClock.take());
    } catch (error) {
      console.error("Desktop register time could not be stored", error);
    }
  }

  parseSession(text: string | null | undefined): DesktopTenantSession | null {
    return parseSessionText(text);
  }

  // ---- Session storage ----

  invokeSecureStorage(name: string, args?: Record<string, unknown>): Promise<unknown> {
    const command = Promise.resolve().then(() => this.invokeCommand(name, args));
    return withTimeout(command, this.secureStorageTimeoutMs, MSG_VAULT_TIMEOUT);
  }

  async restore(): Promise<DesktopTenantSession | null> {
    const desktop = this.desktop();
    if (desktop) {
      try {
        const stored = this.parseSession((await this.invokeSecureStorage("load_desktop_session_secret")) as string | null);
        if (stored) {
          removeItem(this.storage, LEGACY_SESSION_KEY);
          return stored;
        }
      } catch (error) {
        console.error("Secure desktop session restore failed", error);
      }
    }
    const legacy = this.parseSession(readItem(this.storage, LEGACY_SESSION_KEY));
    if (!legacy) return null;
    if (desktop) {
      await this.remember(legacy);
      // The token must not stay in browser storage, even when the vault refused it.
      removeItem(this.storage, LEGACY_SESSION_KEY);
    }
    return legacy;
  }

  async remember(session: DesktopTenantSession): Promise<boolean> {
    const text = sessionText(session);
    if (!this.desktop()) return true;
    try {
      await this.invokeSecureStorage("save_desktop_session_secret", { sessionJson: text });
      removeItem(this.storage, LEGACY_SESSION_KEY);
      return true;
    } catch (error) {
      console.error("Secure desktop session save failed", error);
      return false;
    }
  }

  async clear(): Promise<void> {
    if (this.desktop()) {
      try {
        await this.invokeSecureStorage("delete_desktop_session_secret");
      } catch (error) {
        console.error("Secure desktop session removal failed", error);
      }
    }
    removeItem(this.storage, LEGACY_SESSION_KEY);
    removeItem(this.storage, APPROVED_BOOTSTRAP_KEY);
    if (this.durable) {
      this.durableSnapshot = null;
      try {
        await withTimeout(this.durable.remove(DURABLE_KEYS.approvedBootstrap), DURABLE_WRITE_TIMEOUT_MS, MSG_DURABLE_TIMEOUT);
      } catch (error) {
        console.error("Desktop approved context could not be removed", error);
      }
    }
  }

  lastLogin(): DesktopLastLogin | null {
    return readLastLogin(this.storage);
  }

  rememberLastLogin(login: DesktopLastLogin): DesktopLastLogin {
    return writeLastLogin(this.storage, login);
  }

  /** Keeps the approved context; resolves once it is stored durably (a crash after that keeps it). */
  async rememberApprovedBootstrap(
    session: DesktopTenantSession,
    payload: DesktopBootstrapPayload,
  ): Promise<ApprovedBootstrapSnapshot | null> {
    const snapshot = writeApprovedBootstrap(this.storage, session, this.deviceId(), payload);
    if (snapshot && this.durable) {
      const text = JSON.stringify(snapshot);
      try {
        await this.durableWrite(DURABLE_KEYS.approvedBootstrap, text);
        this.durableSnapshot = text;
      } catch (error) {
        console.error("Desktop approved context could not be stored", error);
      }
    }
    return snapshot;
  }

  restoreApprovedBootstrap(session: DesktopTenantSession): ApprovedBootstrapSnapshot | null {
    if (this.durable && this.durableSnapshot !== undefined) {
      return parseApprovedBootstrap(this.durableSnapshot, session, this.deviceId());
    }
    return readApprovedBootstrap(this.storage, session, this.deviceId());
  }

  /** The page's local storage as this client sees it (the suspension memo lives there too). */
  get browserStorage(): KeyValueStorage | null {
    return this.storage;
  }

  // ---- Requests ----

  authorizationHeaders(token: string): Record<string, string> {
    return { Authorization: `Bearer ${String(token ?? "").trim()}`, "X-Desktop-App-Version": APP_VERSION };
  }

  requestJson(url: string, settings: TenantRequestSettings = {}, timeoutMs = 0): Promise<unknown> {
    return requestJson({ fetch: this.fetchFn, events: this.events }, url, settings, timeoutMs);
  }

  /** A JSON request under the session's base URL with its two authorisation headers. */
  authorizedRequest(session: DesktopTenantSession, path: string, request: AuthorizedRequest = {}): Promise<unknown> {
    const url = buildTenantUrl(session.baseUrl, path, request.query ?? []);
    return this.requestJson(
      url,
      {
        method: request.method ?? "GET",
        headers: request.idempotencyKey
          ? { ...this.authorizationHeaders(session.token), "Idempotency-Key": request.idempotencyKey }
          : this.authorizationHeaders(session.token),
        body: request.body === undefined ? null : JSON.stringify(request.body),
      },
      request.timeoutMs ?? 0,
    );
  }

  async login(form: LoginForm): Promise<{ session: DesktopTenantSession; payload: DesktopBootstrapPayload }> {
    const base = normalizeTenantBaseUrl(form.baseUrl);
    // The server registers this device under its id: the id must outlive a crash.
    await this.ensureDeviceIdStored();
    const email = String(form.email ?? "").trim();
    const body = {
      email,
      password: form.password,
      device_name: trimmedOr(form.deviceName, DEVICE_NAME),
      device_id: trimmedOr(form.deviceId, this.deviceId()),
      platform: trimmedOr(form.platform, this.platform),
      app_version: APP_VERSION,
    };
    const answer = (await this.requestJson(
      `${base}/desktop/auth/login`,
      { method: "POST", body: JSON.stringify(body) },
      this.sessionRequestTimeoutMs,
    )) as (DesktopBootstrapPayload & { auth?: { token?: unknown } }) | null;
    const rawToken = answer?.auth?.token;
    const token = typeof rawToken === "string" ? rawToken.trim() : "";
    if (!answer || token === "") throw new DesktopTenantSessionError(MSG_LOGIN_NO_TOKEN, 500, null);
    checkedContext(answer);
    const session = { baseUrl: base, token };
    await this.remember(session);
    this.rememberLastLogin({ baseUrl: base, email });
    return { session, payload: answer };
  }

  /** Signs out on the server within the sign-in time-out; the local session is removed in every case. */
  async logout(session: DesktopTenantSession): Promise<void> {
    try {
      await this.authorizedRequest(session, "/desktop/auth/logout", {
        method: "POST",
        timeoutMs: this.sessionRequestTimeoutMs,
      });
    } finally {
      await this.clear();
    }
  }

  async bootstrap(session: DesktopTenantSession): Promise<DesktopBootstrapPayload> {
    return checkedContext(
      await this.authorizedRequest(session, "/desktop/bootstrap", {
        timeoutMs: this.sessionRequestTimeoutMs,
      }),
    );
  }

  async status(session: DesktopTenantSession): Promise<DesktopStatusResponse> {
    return (await this.authorizedRequest(session, "/desktop/status", {
      timeoutMs: this.sessionRequestTimeoutMs,
    })) as DesktopStatusResponse;
  }

  async switchStore(session: DesktopTenantSession, storeId: number): Promise<DesktopBootstrapPayload> {
    return checkedContext(
      await this.authorizedRequest(session, "/desktop/store", {
        method: "POST",
        body: { store_id: Number(storeId) },
        timeoutMs: this.sessionRequestTimeoutMs,
      }),
    );
  }

  async requestRegisterClaim(session: DesktopTenantSession): Promise<DesktopBootstrapPayload> {
    await this.ensureDeviceIdStored();
    return checkedContext(
      await this.authorizedRequest(session, "/desktop/register-claims", {
        method: "POST",
        body: { device_id: this.deviceId(), device_name: DEVICE_NAME, platform: this.platform, app_version: APP_VERSION },
        timeoutMs: this.sessionRequestTimeoutMs,
      }),
    );
  }

  async registerClaimStatus(session: DesktopTenantSession): Promise<DesktopBootstrapPayload> {
    return checkedContext(
      await this.authorizedRequest(session, "/desktop/register-claims/status", {
        query: [["device_id", this.deviceId()]],
        timeoutMs: this.sessionRequestTimeoutMs,
      }),
    );
  }

  async loadMasterDataBootstrapPage<T = Record<string, unknown>>(
    session: DesktopTenantSession,
    storeId: number,
    bootstrapToken: string | null,
    after: MasterBootstrapAfter,
    pageSize: number = BOOTSTRAP_PAGE_SIZE,
  ): Promise<T> {
    const token = typeof bootstrapToken === "string" && bootstrapToken !== "" ? bootstrapToken : undefined;
    const answer = (await this.authorizedRequest(session, "/desktop/master-data/bootstrap", {
      query: [
        ["per_page", pageSize],
        ["after_customers", Math.trunc(after.customers)],
        ["after_doctors", Math.trunc(after.doctors)],
        ["after_catalog", Math.trunc(after.catalog)],
        ["bootstrap_token", token],
      ],
      timeoutMs: MASTER_DATA_TIMEOUT_MS,
    })) as { master_data?: unknown } | null;
    const page = answer?.master_data;
    if (!validBootstrapPage(page, Number(storeId), pageSize)) {
      throw new DesktopTenantSessionError(MSG_INVALID_BOOTSTRAP_PAGE, 500, null);
    }
    return page as T;
  }

  async loadMasterDataChanges<T = Record<string, unknown>>(
    session: DesktopTenantSession,
    storeId: number,
    checkpoint: MasterCheckpoint,
    contextHash?: string | null,
  ): Promise<T> {
    const answer = (await this.authorizedRequest(session, "/desktop/master-data/changes", {
      query: [
        ["global_after", Math.trunc(checkpoint.globalCursor)],
        ["store_after", Math.trunc(checkpoint.storeCursor)],
        ["per_page", String(CHANGES_PAGE_SIZE)],
        ["context_hash", contextHash ? contextHash : undefined],
      ],
      timeoutMs: MASTER_DATA_TIMEOUT_MS,
    })) as { master_data?: unknown } | null;
    const set = answer?.master_data;
    if (!validChangeSet(set, Number(storeId), checkpoint)) {
      throw new DesktopTenantSessionError(MSG_INVALID_CHANGES, 500, null);
    }
    return set as T;
  }

  async syncSales<T = Record<string, unknown>>(
    session: DesktopTenantSession,
    sales: unknown[],
    health?: SyncHealthCounts,
  ): Promise<T> {
    const body: Record<string, unknown> = { sales };
    if (health) body.sync_health = { pending_count: health.pendingCount, failed_count: health.failedCount };
    // An answer that never comes must not hold the queue: the bills stay queued and go again under the same references.
    const timeoutMs = uploadTimeoutMs(JSON.stringify(body).length);
    const answer = (await this.authorizedRequest(session, "/desktop/sales/sync", { method: "POST", body, timeoutMs })) as
      | { result?: unknown }
      | null;
    return (answer?.result ?? null) as T;
  }

  /**
   * Voids an invoice on the server and returns it as the server now holds it.
   * A retry of the same void goes with the same key, so a lost answer never
   * makes the server act twice.
   */
  async voidInvoice(session: DesktopTenantSession, invoiceId: number, reason: string, idempotencyKey = newIdempotencyKey()): Promise<PostedInvoice> {
    const answer = (await this.authorizedRequest(session, `/desktop/invoices/${pathId(invoiceId, "invoice")}/void`, {
      method: "POST",
      body: { reason },
      timeoutMs: VOID_TIMEOUT_MS,
      idempotencyKey,
    })) as { invoice?: unknown } | null;
    return postedInvoiceOf(answer);
  }

  /** Sends an edited invoice; the answer is the invoice as the server now holds it. */
  async updateInvoice(session: DesktopTenantSession, invoiceId: number, body: unknown, idempotencyKey: string): Promise<PostedInvoice> {
    const answer = (await this.authorizedRequest(session, `/desktop/invoices/${pathId(invoiceId, "invoice")}`, {
      method: "PUT",
      body,
      // A request that never ends would hold the edit busy; its retry reuses the key.
      timeoutMs: UPDATE_TIMEOUT_MS,
      idempotencyKey,
    })) as { invoice?: unknown } | null;
    return postedInvoiceOf(answer);
  }

  // ---- Invoices ----

  /** One page of the store's posted invoices; rows come back as sent. */
  async listInvoicesPage(session: DesktopTenantSession, search = "", query: InvoiceListQuery = {}): Promise<InvoiceListPage> {
    const params: Array<[string, string | number | undefined]> = [];
    const term = String(search ?? "").trim();
    if (term !== "") params.push(["search", term]);
    const customerId = Number(query.customerId);
    if (Number.isSafeInteger(customerId) && customerId > 0) params.push(["customer_id", customerId]);
    const page = Math.trunc(Number(query.page));
    if (page > 0) params.push(["page", page]);
    const perPage = Math.trunc(Number(query.perPage));
    if (perPage > 0) params.push(["per_page", perPage]);
    if (query.dateFilter === "today" || query.dateFilter === "yesterday") params.push(["date_filter", query.dateFilter]);
    else if (query.dateFilter === "custom") {
      const date = String(query.filterDate ?? "").trim();
      if (date !== "") params.push(["date_filter", "custom"], ["filter_date", date]);
    }
    const answer = (await this.authorizedRequest(session, "/desktop/invoices", { query: params, timeoutMs: READ_TIMEOUT_MS })) as
      | { invoices?: unknown; meta?: Partial<InvoiceListPage["meta"]> | null }
      | null;
    if (!answer || !Array.isArray(answer.invoices)) throw new DesktopTenantSessionError(MSG_INVALID_INVOICE_LIST, 500, null);
    const rows = answer.invoices;
    const meta = answer.meta && typeof answer.meta === "object" ? answer.meta : null;
    if (meta) {
      return {
        invoices: rows,
        meta: {
          current_page: Math.max(1, Math.trunc(Number(meta.current_page)) || page || 1),
          per_page: Math.max(1, Math.trunc(Number(meta.per_page)) || perPage || rows.length || 1),
          total: Math.max(0, Math.trunc(Number(meta.total)) || 0),
          has_more: meta.has_more === true,
        },
      };
    }
    return {
      invoices: rows,
      meta: { current_page: Math.max(1, page || 1), per_page: Math.max(1, perPage || rows.length || 1), total: rows.length, has_more: false },
    };
  }

  async listInvoices(session: DesktopTenantSession, search = "", query: InvoiceListQuery = {}): Promise<unknown[]> {
    return (await this.listInvoicesPage(session, search, query)).invoices;
  }

  /** The invoice with this server id; an id that is not a positive safe integer is refused unsent. */
  async loadInvoice(session: DesktopTenantSession, invoiceId: unknown): Promise<PostedInvoice> {
    const answer = (await this.authorizedRequest(session, `/desktop/invoices/${pathId(invoiceId, "invoice")}`, { timeoutMs: READ_TIMEOUT_MS })) as
      | { invoice?: unknown }
      | null;
    return postedInvoiceOf(answer);
  }

  async lookupInvoice(session: DesktopTenantSession, invoiceNo: string): Promise<PostedInvoice> {
    const answer = (await this.authorizedRequest(session, "/desktop/invoices/lookup", {
      query: [["invoice_no", String(invoiceNo ?? "").trim()]],
      timeoutMs: READ_TIMEOUT_MS,
    })) as { invoice?: unknown } | null;
    return postedInvoiceOf(answer);
  }

  // ---- Customers and doctors ----

  /** Creates a customer from the form's fields, trimmed; a retry of the same form must pass the same key. */
  createCustomer(session: DesktopTenantSession, form: NewCustomerForm, idempotencyKey: string = newIdempotencyKey()): Promise<PartyRecord> {
    const body = {
      name: String(form.name ?? "").trim(),
      phone: String(form.phone ?? "").trim(),
      email: orNull(form.email),
      gst_no: orNull(form.gstNo)?.toUpperCase() ?? null,
      state: orNull(form.state),
      address: orNull(form.address),
    };
    return this.createParty(session, "customers", body, idempotencyKey, MSG_INVALID_CUSTOMER);
  }

  /** Creates a doctor by name alone; a retry must pass the same key. */
  createDoctor(session: DesktopTenantSession, request: { name: string }, idempotencyKey: string = newIdempotencyKey()): Promise<PartyRecord> {
    const body = { name: String(request.name ?? "").trim(), phone: null, email: null, address: null };
    return this.createParty(session, "doctors", body, idempotencyKey, MSG_INVALID_DOCTOR);
  }

  private async createParty(
    session: DesktopTenantSession,
    kind: "customers" | "doctors",
    body: Record<string, unknown>,
    idempotencyKey: string,
    invalidMessage: string,
  ): Promise<PartyRecord> {
    const answer = (await this.authorizedRequest(session, `/desktop/${kind}`, {
      method: "POST",
      body,
      timeoutMs: PARTY_CREATE_TIMEOUT_MS,
      idempotencyKey,
    })) as Record<string, unknown> | null;
    return partyRecordOf(answer?.[kind === "customers" ? "customer" : "doctor"], invalidMessage);
  }

  // ---- Sales returns ----

  /** One page of the store's sales returns, twenty a page. */
  async listSalesReturns(session: DesktopTenantSession, search = "", page = 1): Promise<SalesReturnListPage> {
    const term = String(search ?? "").trim();
    const pageNo = Math.max(1, Math.trunc(Number(page)) || 1);
    const answer = await this.authorizedRequest(session, "/desktop/sales-returns", {
      query: [
        ["search", term === "" ? undefined : term],
        ["page", pageNo],
        ["per_page", String(SALES_RETURN_PAGE_SIZE)],
      ],
      timeoutMs: READ_TIMEOUT_MS,
    });
    const read = readSalesReturnListPage(answer, pageNo);
    if (!read) throw new DesktopTenantSessionError(MSG_INVALID_RETURN_LIST, 500, null);
    return read;
  }

  /** What can still be returned from one posted invoice; an answer for another invoice is refused. */
  async loadSalesReturnPreview(session: DesktopTenantSession, invoiceId: unknown): Promise<SalesReturnPreview> {
    const id = pathId(invoiceId, "invoice");
    const answer = (await this.authorizedRequest(session, `/desktop/invoices/${id}/sales-return`, { timeoutMs: READ_TIMEOUT_MS })) as { preview?: unknown } | null;
    const preview = readSalesReturnPreview(answer?.preview);
    if (!preview || String(preview.sale_id) !== id) throw new DesktopTenantSessionError(MSG_INVALID_RETURN_PREVIEW, 500, null);
    return preview;
  }

  /**
   * Records a return (or the return of an exchange). The key names this one
   * submission: a retry with the same key gets the first answer, never a
   * second return. An answer that cannot be read after the server accepted
   * the return is an error with status 200.
   */
  async createSalesReturn(
    session: DesktopTenantSession,
    invoiceId: unknown,
    body: SalesReturnRequest,
    idempotencyKey: string = newIdempotencyKey(),
  ): Promise<SalesReturnResult> {
    const answer = await this.authorizedRequest(session, `/desktop/invoices/${pathId(invoiceId, "invoice")}/sales-return`, {
      method: "POST",
      body,
      timeoutMs: RETURN_TIMEOUT_MS,
      idempotencyKey,
    });
    const result = readSalesReturnResult(answer);
    if (!result) throw new DesktopTenantSessionError(MSG_UNREADABLE_RETURN_ANSWER, 200, null);
    return result;
  }
}

/** A created customer or doctor as the server sent it: a positive id and a name. */
export type PartyRecord = Record<string, unknown> & { id: number; name: string };

function partyRecordOf(value: unknown, message: string): PartyRecord {
  const record = value as { id?: unknown; name?: unknown } | null;
  const ok =
    record !== null &&
    typeof record === "object" &&
    !Array.isArray(record) &&
    Number.isSafeInteger(record.id) &&
    (record.id as number) > 0 &&
    typeof record.name === "string" &&
    record.name.trim() !== "";
  if (!ok) throw new DesktopTenantSessionError(message, 500, { code: "invalid_answer" });
  return record as PartyRecord;
}

const orNull = (value: unknown): string | null => {
  const text = typeof value === "string" ? value.trim() : "";
  return text === "" ? null : text;
};

function postedInvoiceOf(answer: { invoice?: unknown } | null): PostedInvoice {
  const invoice = readPostedInvoice(answer?.invoice);
  if (!invoice) throw new DesktopTenantSessionError(MSG_INVALID_INVOICE, 500, null);
  return invoice;
}

// The front end's own tables in desktop-pos.db. Several are kept only so every
// database file carries the same tables.

export const DATABASE_URL = "sqlite:desktop-pos.db";
export const SCHEMA_VERSION = "2";

export const localSchemaStatements: readonly string[] = [
  `CREATE TABLE IF NOT EXISTS app_meta (
    key TEXT PRIMARY KEY,
    value TEXT,
    updated_at TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS sync_state (
    scope TEXT PRIMARY KEY,
    last_token TEXT,
    last_synced_at TEXT
  )`,
  `CREATE TABLE IF NOT EXISTS draft_bills (
    draft_key TEXT PRIMARY KEY,
    line_count INTEGER NOT NULL DEFAULT 0,
    payload_json TEXT NOT NULL,
    updated_at TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS pending_sales (
    sale_ref TEXT PRIMARY KEY,
    payload_json TEXT NOT NULL,
    status TEXT NOT NULL,
    queued_at TEXT NOT NULL,
    synced_at TEXT
  )`,
  `CREATE TABLE IF NOT EXISTS scoped_draft_bills (
    scope TEXT NOT NULL,
    draft_key TEXT NOT NULL,
    line_count INTEGER NOT NULL DEFAULT 0,
    payload_json TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (scope, draft_key)
  )`,
  `CREATE TABLE IF NOT EXISTS scoped_pending_sales (
    scope TEXT NOT NULL,
    sale_ref TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    status TEXT NOT NULL,
    queued_at TEXT NOT NULL,
    synced_at TEXT,
    PRIMARY KEY (scope, sale_ref)
  )`,
  `CREATE INDEX IF NOT EXISTS idx_scoped_draft_bills_scope_updated
    ON scoped_draft_bills (scope, updated_at)`,
  `CREATE INDEX IF NOT EXISTS idx_scoped_pending_sales_scope_queued
    ON scoped_pending_sales (scope, queued_at)`,
  `CREATE TABLE IF NOT EXISTS scoped_sales_returns (
    scope TEXT NOT NULL,
    return_id INTEGER NOT NULL,
    return_date TEXT,
    return_no TEXT NOT NULL,
    invoice_no TEXT NOT NULL,
    customer_name TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    PRIMARY KEY (scope, return_id)
  )`,
  `CREATE INDEX IF NOT EXISTS idx_scoped_sales_returns_date
    ON scoped_sales_returns (scope, return_date DESC, return_id DESC)`,
  `CREATE TABLE IF NOT EXISTS customers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT NOT NULL,
    email TEXT,
    loyalty_points_balance INTEGER NOT NULL DEFAULT 0,
    address TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL
  )`,
  `CREATE TABLE IF NOT EXISTS doctors (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT NOT NULL,
    address TEXT NOT NULL,
    specialty TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL
  )`,
];

/** One app_meta value: $1 key. */
export const META_VALUE_SQL = "SELECT value FROM app_meta WHERE key = $1 LIMIT 1";

/** A read of the store's tables: the statement, its values and the tables it reads. */
export interface StoreRead {
  query: string;
  values: string[];
  tables: string[];
}

/** Checkout notes are app_meta rows whose key starts with this, then the transaction id, ":" and the scope. */
export const CHECKOUT_INTENT_PREFIX = "checkout-intent:";

/** Every checkout note of every scope, oldest first. */
export const checkoutIntentsRead: StoreRead = {
  query: "SELECT key, value FROM app_meta WHERE substr(key, 1, length($1)) = $1 ORDER BY updated_at ASC",
  values: [CHECKOUT_INTENT_PREFIX],
  tables: ["app_meta"],
};

/** Upsert of one app_meta row: $1 key, $2 value, $3 time. */
export const UPSERT_META_SQL =
  "INSERT INTO app_meta (key, value, updated_at) VALUES ($1, $2, $3) " +
  "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

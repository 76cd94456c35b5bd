// The page's SQL facility ("sql" plugin of the host): one database handle,
// statements with $1, $2 ... bound by position.
import { invoke } from "../platform/bridge";
import { MSG_DB_OPEN, MSG_DB_READ, MSG_DB_WRITE, wrapStorageError } from "./errors";

export type SqlValue = string | number | boolean | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A read sent before its caller asks for it, and the tables it reads. */
interface ReadAhead {
  tables: ReadonlySet<string>;
  rows: Promise<unknown>;
}

const readKey = (query: string, values: readonly SqlValue[]): string => JSON.stringify([query, values]);

// The table a write names (INSERT, REPLACE, UPDATE, DELETE), or null for any other statement.
const WRITTEN_TABLE = /^\s*(?:INSERT(?:\s+OR\s+\w+)?\s+INTO|REPLACE\s+INTO|UPDATE(?:\s+OR\s+\w+)?|DELETE\s+FROM)\s+([A-Za-z_]\w*)/i;

export function writtenTable(query: string): string | null {
  return WRITTEN_TABLE.exec(query)?.[1]?.toLowerCase() ?? null;
}

export class SqlDatabase {
  // Reads sent ahead (readAhead), each kept until a write may change what it read.
  private readonly ahead = new Map<string, ReadAhead>();

  constructor(readonly path: string) {}

  /**
   * Sends a read now that callers will make later, while the page waits on
   * something else: every identical select() takes its rows (a copy each)
   * until a statement that may write one of `tables` is sent. The host runs
   * statements in the order they come, so the rows are what those callers'
   * own reads would have found.
   */
  readAhead(query: string, values: readonly SqlValue[], tables: readonly string[]): void {
    const rows = invoke<unknown>("plugin:sql|select", { db: this.path, query, values });
    // A failed read is made again by its caller.
    rows.catch(() => undefined);
    this.ahead.set(readKey(query, values), { tables: new Set(tables.map((t) => t.toLowerCase())), rows });
  }

  /** Nobody comes for the reads sent ahead any more. */
  dropReadAhead(): void {
    this.ahead.clear();
  }

  private beforeWrite(query: string): void {
    if (this.ahead.size === 0) return;
    const table = writtenTable(query);
    for (const [key, read] of this.ahead) if (table === null || read.tables.has(table)) this.ahead.delete(key);
  }

  private async takeAhead(query: string, values: readonly SqlValue[]): Promise<unknown[] | null> {
    const key = readKey(query, values);
    const read = this.ahead.get(key);
    if (!read) return null;
    try {
      const rows = await read.rows;
      return Array.isArray(rows) ? rows.map((row: unknown) => (row && typeof row === "object" ? { ...row } : row)) : [];
    } catch {
      if (this.ahead.get(key) === read) this.ahead.delete(key);
      return null;
    }
  }

  static async load(url: string): Promise<SqlDatabase> {
    try {
      const path = await invoke<string>("plugin:sql|load", { db: url });
      return new SqlDatabase(typeof path === "string" && path ? path : url);
    } catch (error) {
      throw wrapStorageError(MSG_DB_OPEN, error);
    }
  }

  /** Runs a statement that returns no rows. */
  async execute(query: string, values: readonly SqlValue[] = []): Promise<ExecuteResult> {
    this.beforeWrite(query);
    let reply: unknown;
    try {
      reply = await invoke<unknown>("plugin:sql|execute", { db: this.path, query, values });
    } catch (error) {
      throw wrapStorageError(MSG_DB_WRITE, error);
    }
    const pair = Array.isArray(reply) ? reply : [];
    return { rowsAffected: Number(pair[0]) || 0, lastInsertId: Number(pair[1]) || 0 };
  }

  /** Runs a statement that returns rows (a SELECT, or a write with RETURNING). */
  async select<T extends object>(query: string, values: readonly SqlValue[] = [], writes = false): Promise<T[]> {
    // Checked at once: a read that nothing went ahead of is sent right away, in its order among the others.
    if (writes) this.beforeWrite(query);
    else if (this.ahead.size > 0 && this.ahead.has(readKey(query, values))) {
      const ahead = await this.takeAhead(query, values);
      if (ahead) return ahead as T[];
    }
    let reply: unknown;
    try {
      reply = await invoke<unknown>("plugin:sql|select", { db: this.path, query, values });
    } catch (error) {
      throw wrapStorageError(writes ? MSG_DB_WRITE : MSG_DB_READ, error);
    }
    return Array.isArray(reply) ? (reply as T[]) : [];
  }
}

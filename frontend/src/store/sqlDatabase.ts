// The page's SQL facility ("sql" plugin of the host): one database handle,
// statements with $1, $2 ... bound by position.
import { invoke } from "../platform/bridge";
import { MSG_DB_OPEN, MSG_DB_READ, MSG_DB_WRITE, wrapStorageError } from "./errors";

export type SqlValue = string | number | boolean | null;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export class SqlDatabase {
  constructor(readonly path: string) {}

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
    let reply: unknown;
    try {
      reply = await invoke<unknown>("plugin:sql|select", { db: this.path, query, values });
    } catch (error) {
      throw wrapStorageError(writes ? MSG_DB_WRITE : MSG_DB_READ, error);
    }
    return Array.isArray(reply) ? (reply as T[]) : [];
  }
}

// Test doubles for the two storage paths: a desktop host whose "sql" plugin
// runs on a real SQLite engine (sql.js), and a clean browser storage.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import initSqlJs, { type Database, type SqlJsStatic } from "sql.js";
import { IDBFactory } from "fake-indexeddb";

const require = createRequire(import.meta.url);
let engine: Promise<SqlJsStatic> | null = null;

function sqlEngine(): Promise<SqlJsStatic> {
  engine ??= initSqlJs({ wasmBinary: readFileSync(require.resolve("sql.js/dist/sql-wasm.wasm")) as unknown as ArrayBuffer });
  return engine;
}

export interface CommandCall {
  name: string;
  args: Record<string, unknown>;
}

type CommandHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeHost {
  db: Database;
  calls: CommandCall[];
  /** Statements that should fail once, matched by a piece of their text. */
  failOnce(fragment: string, message: string): void;
  /** Holds statements matching the fragment until the returned release is called. */
  hold(fragment: string): () => void;
  /** Answers a non-sql command. */
  on(name: string, handler: CommandHandler): void;
  uninstall(): void;
}

function bindByNumber(values: unknown[]): Record<string, number | string | null | Uint8Array> {
  const named: Record<string, number | string | null> = {};
  values.forEach((value, index) => {
    named[`$${index + 1}`] =
      typeof value === "boolean" ? (value ? 1 : 0) : (value as number | string | null) ?? null;
  });
  return named;
}

/** Installs a desktop host whose database is a fresh in-memory SQLite database. */
export async function installDesktopHost(existing?: Database): Promise<FakeHost> {
  const SQL = await sqlEngine();
  const db = existing ?? new SQL.Database();
  const calls: CommandCall[] = [];
  const failures: Array<{ fragment: string; message: string }> = [];
  const holds: Array<{ fragment: string; gate: Promise<void> }> = [];
  const handlers = new Map<string, CommandHandler>();

  async function runSql(name: string, args: Record<string, unknown>): Promise<unknown> {
    if (name === "plugin:sql|load") return args.db;
    if (name === "plugin:sql|close") return null;
    const query = String(args.query);
    const hold = holds.find((entry) => query.includes(entry.fragment));
    if (hold) {
      holds.splice(holds.indexOf(hold), 1);
      await hold.gate;
    }
    const failure = failures.find((entry) => query.includes(entry.fragment));
    if (failure) {
      failures.splice(failures.indexOf(failure), 1);
      throw new Error(failure.message);
    }
    const statement = db.prepare(query);
    try {
      statement.bind(bindByNumber((args.values as unknown[]) ?? []));
      const rows: unknown[] = [];
      while (statement.step()) rows.push(statement.getAsObject());
      if (name === "plugin:sql|select") return rows;
      return [db.getRowsModified(), 0];
    } finally {
      statement.free();
    }
  }

  const host = {
    desktop: true,
    async invoke(name: string, argsJson: string): Promise<string> {
      const args = JSON.parse(argsJson) as Record<string, unknown>;
      calls.push({ name, args });
      // Let other page work interleave, as a real host round trip does.
      await new Promise((resolve) => setTimeout(resolve, 0));
      try {
        if (name.startsWith("plugin:sql|")) return JSON.stringify(await runSql(name, args));
        const handler = handlers.get(name);
        if (!handler) throw new Error(`unknown command ${name}`);
        return JSON.stringify((await handler(args)) ?? null);
      } catch (error) {
        throw JSON.stringify(error instanceof Error ? error.message : String(error));
      }
    },
    registerCallback: () => 0,
    unregisterCallback: () => undefined,
  };
  (window as unknown as { talvexDesktop?: unknown }).talvexDesktop = host;

  return {
    db,
    calls,
    failOnce: (fragment, message) => failures.push({ fragment, message }),
    hold(fragment) {
      let release!: () => void;
      holds.push({ fragment, gate: new Promise<void>((resolve) => (release = resolve)) });
      return () => release();
    },
    on: (name, handler) => handlers.set(name, handler),
    uninstall: () => {
      delete (window as unknown as { talvexDesktop?: unknown }).talvexDesktop;
    },
  };
}

/** A browser preview with empty localStorage and a fresh IndexedDB. */
export function installBrowser(): void {
  delete (window as unknown as { talvexDesktop?: unknown }).talvexDesktop;
  window.localStorage.clear();
  Object.defineProperty(window, "indexedDB", { value: new IDBFactory(), configurable: true, writable: true });
}

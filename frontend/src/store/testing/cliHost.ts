// The real host's commands for tests: spawns the JSON-lines front door of the
// native program (talvex-bridge-cli) on a fresh data folder and installs it as
// the page's desktop bridge.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { installBrowser } from "./fakeHost";

export function bridgeCliPath(): string | null {
  const configured = process.env.TALVEX_BRIDGE_CLI;
  if (configured && existsSync(configured)) return configured;
  const built = resolve(__dirname, "../../../../build/talvex-bridge-cli");
  return existsSync(built) ? built : null;
}

export interface CliHost {
  dataHome: string;
  uninstall(): Promise<void>;
}

export function installCliHost(cli: string): CliHost {
  const dataHome = mkdtempSync(join(tmpdir(), "talvex-cli-"));
  const child: ChildProcessWithoutNullStreams = spawn(cli, [], {
    env: { ...process.env, XDG_DATA_HOME: dataHome, HOME: dataHome },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const pending = new Map<number, { resolve(text: string): void; reject(text: string): void }>();
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const msg = JSON.parse(line) as { id?: number; ok?: boolean; payload?: unknown };
    if (typeof msg.id !== "number") return;
    const p = pending.get(msg.id);
    if (!p) return;
    pending.delete(msg.id);
    const text = JSON.stringify(msg.payload ?? null);
    if (msg.ok) p.resolve(text);
    else p.reject(text);
  });
  const exited = new Promise<void>((done) => child.on("exit", () => done()));
  (window as unknown as { talvexDesktop: unknown }).talvexDesktop = {
    desktop: true,
    invoke(name: string, argsJson: string): Promise<string> {
      return new Promise((resolveReply, rejectReply) => {
        const id = nextId++;
        pending.set(id, { resolve: resolveReply, reject: rejectReply });
        child.stdin.write(`${JSON.stringify({ id, cmd: name, args: JSON.parse(argsJson) })}\n`);
      });
    },
    registerCallback: () => 0,
    unregisterCallback: () => undefined,
  };
  return {
    dataHome,
    async uninstall() {
      delete (window as unknown as { talvexDesktop?: unknown }).talvexDesktop;
      child.stdin.end();
      await exited;
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}

/** The two storage paths a store test runs on; the real host's only when it is built. */
export const STORAGE_PATHS = [["browser", true], ["real host", Boolean(bridgeCliPath())]] as const;
export type StoragePath = (typeof STORAGE_PATHS)[number][0];

/** Installs the page's storage for the path; the returned uninstall ends what it started. */
export function installStoragePath(path: StoragePath): () => Promise<void> {
  window.localStorage.clear();
  if (path === "browser") {
    installBrowser();
    return async () => undefined;
  }
  const host = installCliHost(bridgeCliPath()!);
  return () => host.uninstall();
}

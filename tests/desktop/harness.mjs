// Starts the real desktop program under Xvfb (with openbox as window manager)
// and drives its page through the page's DevTools websocket.
import { createServer as createHttpServer } from "node:http";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../../frontend/package.json"));
const WebSocket = require("ws");

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class DesktopApp {
  constructor(exe, dataHome, env = {}) {
    this.exe = exe;
    this.dataHome = dataHome;
    this.extraEnv = env;
    this.output = "";
  }

  async start() {
    this.port = await freePort();
    const env = {
      ...process.env,
      ...this.extraEnv,
      HOME: this.dataHome,
      XDG_DATA_HOME: join(this.dataHome, "data"),
      XDG_CONFIG_HOME: join(this.dataHome, "config"),
      XDG_CACHE_HOME: join(this.dataHome, "cache"),
      TALVEX_REMOTE_DEBUGGING_PORT: String(this.port),
      QTWEBENGINE_CHROMIUM_FLAGS: "--disable-gpu",
      QT_QPA_PLATFORM: "xcb",
    };
    // A private D-Bus session with an unlocked keyring: the program's session
    // vault talks to a real Secret Service, as on a desktop.
    const script = [
      "printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1",
      "openbox --sm-disable >/dev/null 2>&1 &",
      "sleep 0.3",
      // When the program itself starts: the benchmark's start-up leaves out what came before.
      'date +%s%3N > "$HOME/.program-started-at"',
      'exec "$0"',
    ].join("\n");
    this.proc = spawn("xvfb-run", ["-a", "-s", "-screen 0 1920x1080x24", "dbus-run-session", "--", "sh", "-c", script, this.exe], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    this.proc.stdout.on("data", (d) => (this.output += d));
    this.proc.stderr.on("data", (d) => (this.output += d));
    this.exited = new Promise((resolve) => this.proc.on("exit", (code) => resolve(code)));
    await this.connect();
    return this;
  }

  async connect() {
    const deadline = Date.now() + 60_000;
    let target;
    while (!target) {
      if (Date.now() > deadline) throw new Error(`page never appeared\n${this.output}`);
      try {
        const res = await fetch(`http://127.0.0.1:${this.port}/json/list`);
        const list = await res.json();
        target = list.find((t) => t.type === "page" && String(t.url).startsWith("talvex://app/"));
      } catch {
        // not listening yet
      }
      if (!target) await sleep(250);
    }
    this.ws = new WebSocket(target.webSocketDebuggerUrl, { perMessageDeflate: false });
    await new Promise((resolve, reject) => {
      this.ws.once("open", resolve);
      this.ws.once("error", reject);
    });
    this.nextId = 1;
    this.pending = new Map();
    this.ws.on("message", (raw) => {
      const msg = JSON.parse(String(raw));
      const p = msg.id && this.pending.get(msg.id);
      if (p) {
        this.pending.delete(msg.id);
        p(msg);
      }
    });
    // Wait for the page's own document and the bridge.
    const ready = Date.now() + 30_000;
    while (Date.now() < ready) {
      const state = await this.evaluate("document.readyState + ':' + typeof window.talvexDesktop");
      if (state === "complete:object") return;
      await sleep(200);
    }
    throw new Error("page did not finish loading");
  }

  send(method, params = {}) {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.ws.send(JSON.stringify({ id, method, params }));
    });
  }

  /** Evaluates an expression in the page (awaiting promises) and returns its value. */
  async evaluate(expression) {
    const msg = await this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (msg.error) throw new Error(msg.error.message);
    if (msg.result.exceptionDetails) {
      const d = msg.result.exceptionDetails;
      throw new Error(d.exception?.value ?? d.exception?.description ?? d.text);
    }
    return msg.result.result.value;
  }

  /** Calls a host command from the page; resolves {ok, value} or {ok:false, error}. */
  invoke(name, args = {}) {
    return this.evaluate(`window.talvexDesktop.invoke(${JSON.stringify(name)}, ${JSON.stringify(
      JSON.stringify(args),
    )}).then(t => ({ ok: true, value: JSON.parse(t) }), e => ({ ok: false, error: JSON.parse(e) }))`);
  }

  /** Types on the X server's keyboard, as a cashier would: the keys go to the window that has the input focus. */
  typeOnKeyboard(text) {
    const environ = readFileSync(`/proc/${this.programPid()}/environ`, "utf8").split("\0");
    const env = { ...process.env };
    for (const name of ["DISPLAY", "XAUTHORITY"]) {
      const entry = environ.find((e) => e.startsWith(`${name}=`));
      if (entry) env[name] = entry.slice(name.length + 1);
    }
    execFileSync("xdotool", ["type", "--delay", "40", text], { env, stdio: "pipe" });
  }

  /** Closes window "main" through the page's window control and waits for the exit code. */
  async close() {
    // The reply may or may not leave before the page goes away.
    const r = await Promise.race([this.invoke("plugin:window|close", { label: "main" }), this.exited.then(() => null)]);
    if (r && !r.ok) throw new Error(`close refused: ${r.error}`);
    this.ws.close();
    const code = await Promise.race([this.exited, sleep(20_000).then(() => "timeout")]);
    return code;
  }

  kill() {
    try {
      process.kill(-this.proc.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }

  /** The program's own process id: the descendant of the started wrapper that runs the executable. */
  programPid() {
    const children = new Map();
    for (const name of readdirSync("/proc")) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const stat = readFileSync(`/proc/${name}/stat`, "utf8");
        const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
        if (!children.has(ppid)) children.set(ppid, []);
        children.get(ppid).push(Number(name));
      } catch {
        // gone meanwhile
      }
    }
    const exeName = this.exe.replace(/^.*\//, "");
    const queue = [this.proc.pid];
    while (queue.length) {
      const pid = queue.shift();
      for (const child of children.get(pid) ?? []) {
        try {
          if (readlinkSync(`/proc/${child}/exe`).endsWith(`/${exeName}`)) return child;
        } catch {
          // not readable
        }
        queue.push(child);
      }
    }
    return null;
  }

  /** Kills the program itself with SIGKILL (no chance to flush anything), then what was started around it. */
  async crash() {
    const pid = this.programPid();
    if (pid === null) throw new Error("the program's process was not found");
    process.kill(pid, "SIGKILL");
    this.ws?.close();
    await Promise.race([this.exited, sleep(10_000)]);
    this.kill();
  }
}

export function tempHome() {
  return mkdtempSync(join(tmpdir(), "talvex-desktop-"));
}

export function removeHome(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/** A second server that keeps whatever reaches it. */
export async function startRecorder() {
  const received = [];
  const server = createHttpServer((req, res) => {
    received.push({ method: req.method, url: req.url, authorization: req.headers.authorization ?? null });
    res.writeHead(200, { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*", "Content-Type": "application/json" });
    res.end("{}");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { baseUrl: `http://127.0.0.1:${server.address().port}`, received, close: () => new Promise((r) => server.close(r)) };
}


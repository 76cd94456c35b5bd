// A private CUPS scheduler with one cups-pdf queue as its default, for the
// printing scenario. Everything lives in a temp folder except the cups-pdf
// instance config, which the backend only reads from /etc/cups; that one file
// is named after this run and removed again by stop().
import { spawn } from "node:child_process";
import { execFileSync } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function cupsUnavailableReason() {
  if (typeof process.getuid === "function" && process.getuid() !== 0) return "the cups-pdf backend runs only for root";
  for (const f of ["/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/lib/cups/backend/cups-pdf", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"]) {
    if (!existsSync(f)) return `${f} is missing`;
  }
  return null;
}

export async function startCups() {
  const dir = mkdtempSync(join(tmpdir(), "talvex-cups-"));
  chmodSync(dir, 0o755);
  for (const d of ["spool", "tmp", "log", "cache", "state", "out"]) mkdirSync(join(dir, d));
  chmodSync(join(dir, "out"), 0o1777);
  chmodSync(join(dir, "tmp"), 0o1777);
  const lpGid = Number(execFileSync("getent", ["group", "lp"], { encoding: "utf8" }).split(":")[2]);
  for (const d of ["spool", "cache"]) {
    chownSync(join(dir, d), 0, lpGid);
    chmodSync(join(dir, d), 0o770);
  }
  const sock = join(dir, "cups.sock");
  const instance = `talvex-test-${process.pid}-${Date.now()}`;
  const instanceConf = `/etc/cups/cups-pdf-${instance}.conf`;
  writeFileSync(
    join(dir, "cups-files.conf"),
    [
      `ServerRoot ${dir}`, `RequestRoot ${join(dir, "spool")}`, `TempDir ${join(dir, "tmp")}`, `CacheDir ${join(dir, "cache")}`,
      `StateDir ${join(dir, "state")}`, `AccessLog ${join(dir, "log/access_log")}`, `ErrorLog ${join(dir, "log/error_log")}`,
      `PageLog ${join(dir, "log/page_log")}`, "SystemGroup root", "Sandboxing relaxed", "",
    ].join("\n"),
  );
  writeFileSync(
    join(dir, "cupsd.conf"),
    [
      `Listen ${sock}`, "LogLevel warn", "WebInterface No", "Browsing No", "DefaultAuthType None",
      "<Location />", "  Order allow,deny", "  Allow all", "</Location>",
      "<Location /admin>", "  Order allow,deny", "  Allow all", "</Location>",
      "<Policy default>", "  <Limit All>", "    Order deny,allow", "  </Limit>", "</Policy>", "",
    ].join("\n"),
  );
  // Gone again even when the run is cut short.
  process.once("exit", () => rmSync(instanceConf, { force: true }));
  writeFileSync(instanceConf, [`Out ${join(dir, "out")}`, `AnonDirName ${join(dir, "out")}`, "UserPrefix", "Label 0", "Grp root", ""].join("\n"));
  const proc = spawn("/usr/sbin/cupsd", ["-f", "-c", join(dir, "cupsd.conf"), "-s", join(dir, "cups-files.conf")], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  proc.stdout.on("data", (d) => (output += d));
  proc.stderr.on("data", (d) => (output += d));
  const env = { ...process.env, CUPS_SERVER: sock };
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  const stop = async () => {
    rmSync(instanceConf, { force: true });
    if (proc.exitCode === null) {
      proc.kill("SIGTERM");
      await Promise.race([exited, sleep(5000)]);
    }
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  };
  try {
    const deadline = Date.now() + 10_000;
    while (!existsSync(sock)) {
      if (Date.now() > deadline || proc.exitCode !== null) throw new Error(`cupsd did not start: ${output}`);
      await sleep(100);
    }
    await sleep(200);
    const queue = "TalvexTestPDF";
    execFileSync("lpadmin", ["-p", queue, "-E", "-v", `cups-pdf:/${instance}`, "-P", "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd"], { env, stdio: "pipe" });
    execFileSync("lpadmin", ["-d", queue], { env, stdio: "pipe" });
  } catch (err) {
    await stop();
    throw err;
  }
  return {
    sock,
    outDir: join(dir, "out"),
    stop,
    /** Waits for a PDF that is not in `seen` and no longer growing. */
    async nextPdf(seen, timeoutMs = 60_000) {
      const deadline = Date.now() + timeoutMs;
      while (Date.now() < deadline) {
        const fresh = readdirSync(join(dir, "out")).filter((f) => f.endsWith(".pdf") && !seen.has(f));
        if (fresh.length > 0) {
          const file = join(dir, "out", fresh[0]);
          // cups-pdf writes, then closes; pdfinfo succeeds only on a whole file.
          try {
            execFileSync("pdfinfo", [file], { stdio: "pipe" });
            seen.add(fresh[0]);
            return file;
          } catch {
            // still being written
          }
        }
        await sleep(250);
      }
      let log = "";
      try {
        log = execFileSync("tail", ["-30", join(dir, "log/error_log")], { encoding: "utf8" });
      } catch {
        // no log
      }
      throw new Error(`no PDF from cups-pdf within ${timeoutMs} ms\n${log}`);
    },
  };
}

/**
 * An lp in front of the real one that waits for open() before it hands the job
 * on, so a print can be caught while the program is still printing. Put `path`
 * first on the program's PATH.
 */
export function heldLp() {
  const dir = mkdtempSync(join(tmpdir(), "talvex-lp-"));
  const script = join(dir, "lp");
  writeFileSync(
    script,
    ["#!/bin/sh", `: > "${dir}/started"`, `while [ ! -e "${dir}/open" ]; do sleep 0.05; done`, 'exec /usr/bin/lp "$@"', ""].join("\n"),
  );
  chmodSync(script, 0o755);
  return {
    path: dir,
    async waitForJob(timeoutMs = 30_000) {
      const deadline = Date.now() + timeoutMs;
      while (!existsSync(join(dir, "started"))) {
        if (Date.now() > deadline) throw new Error(`no print job reached lp within ${timeoutMs} ms`);
        await sleep(50);
      }
    },
    open: () => writeFileSync(join(dir, "open"), ""),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

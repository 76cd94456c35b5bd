// The real program under Xvfb, driven through its DevTools port, against a
// fake tenant with 100,000 products (and the demo catalog for comparison).
// Prints side by side: key-to-paint in the picker search and in a quantity
// field (empty, 20-line and 100-line bill), a full render, each also until its
// frame is on screen, start-up to a usable
// billing screen, PSS of the program's process tree during the bootstrap and
// at rest, and the bridge's cache write and load against plain SQLite.
// Run after a build: node bench/desktop-app.mjs [build/talvex-desktop-pos] [--only=screen,startup,bridge]
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { DesktopApp, removeHome, tempHome } from "../tests/desktop/harness.mjs";
import { control, pageOf, signInToBilling } from "../tests/desktop/page-driver.mjs";
import { startFakeTenant } from "../tools/fake-tenant/server.mjs";
import { largeSeed } from "./large-seed.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..");
const args = process.argv.slice(2);
const exe = resolve(args.find((a) => !a.startsWith("--")) ?? join(repo, "build/talvex-desktop-pos"));
const only = (args.find((a) => a.startsWith("--only="))?.slice(7) ?? "screen,startup,bridge").split(",");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const results = [];
const report = (section, name, value) => {
  results.push([section, name, value]);
  console.log(`  ${name.padEnd(44)} ${value}`);
};

// ---- numbers ----

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}
const ms = (v) => `${v.toFixed(1)} ms`;
const spread = (values) => `median ${ms(quantile(values, 0.5))}, p95 ${ms(quantile(values, 0.95))} (n=${values.length})`;
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

// ---- memory of the program's process tree ----

function children() {
  const byParent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return byParent;
}

function descendants(pid, byParent) {
  const out = [pid];
  for (let i = 0; i < out.length; i += 1) out.push(...(byParent.get(out[i]) ?? []));
  return out;
}

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

// The kernel's name of the program's process: its file name, cut to 15 characters
// (a copy of the program under another name is measured too).
const programComm = basename(exe).slice(0, 15);

/**
 * The program itself (not Xvfb, the window manager or D-Bus) and its web engine
 * processes. The harness starts the window manager from the shell that then
 * becomes the program, so it runs as the program's child: it is left out by name.
 */
function programPids(app) {
  const byParent = children();
  const all = descendants(app.proc.pid, byParent);
  const main = all.find((pid) => comm(pid) === programComm);
  if (!main) return [];
  return descendants(main, byParent).filter((pid) => pid === main || comm(pid).startsWith("QtWebEngineProc"));
}

function rollupKiB(pids, field) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}
const pssKiB = (pids) => rollupKiB(pids, "Pss");

// Pages no other process maps. PSS also charges a share of the web engine's
// libraries, which shrinks while other programs on the machine map them too:
// the same program at rest shows 60-70 MiB more PSS on an otherwise idle machine.
function privateKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      for (const field of ["Private_Clean", "Private_Dirty"]) total += Number(new RegExp(`^${field}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/**
 * PSS by kind of process: the host itself, the page's renderer, the GPU process
 * and the rest; with each its anonymous memory (heaps and the like), which
 * unlike PSS does not change with what other programs on the machine map.
 */
function pssByKind(app) {
  const kinds = {};
  for (const pid of programPids(app)) {
    let kind = "host";
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      const type = /--type=([a-z-]+)/.exec(cmd)?.[1];
      if (type) kind = type;
    } catch {
      continue;
    }
    const k = (kinds[kind] ??= { pss: 0, anon: 0 });
    k.pss += pssKiB([pid]);
    k.anon += rollupKiB([pid], "Anonymous");
  }
  return Object.entries(kinds).map(([kind, k]) => `${kind} ${mib(k.pss)} (anonymous ${mib(k.anon)})`).join(", ");
}

function pssSampler(app, everyMs = 100) {
  let peak = 0;
  let last = 0;
  const timer = setInterval(() => {
    last = pssKiB(programPids(app));
    peak = Math.max(peak, last);
  }, everyMs);
  return { stop: () => (clearInterval(timer), { peak, last }) };
}

// At rest: nothing has happened for a while. The engine collects what a start
// or a bootstrap left behind only once the page has been idle some seconds
// (about 15 s after a start here), so the figure is taken from 30 s on; the
// curve up to then is printed with it. The heartbeat and its refresh come by
// now and then: the median of ten seconds of samples leaves such a moment out.
async function restingPss(app, settleMs = 30_000) {
  const started = Date.now();
  const curve = [];
  while (Date.now() - started < settleMs) {
    curve.push(`${Math.round((Date.now() - started) / 1000)} s ${mib(pssKiB(programPids(app)))}`);
    await sleep(5_000);
  }
  const samples = [];
  const anonymous = [];
  for (let i = 0; i < 20; i += 1) {
    const pids = programPids(app);
    samples.push(pssKiB(pids));
    anonymous.push(rollupKiB(pids, "Anonymous"));
    await sleep(500);
  }
  console.log(`    (PSS after it: ${curve.join(", ")}; from ${settleMs / 1000} s: ${mib(Math.min(...samples))} to ${mib(Math.max(...samples))}; anonymous ${mib(quantile(anonymous, 0.5))})`);
  return { pss: quantile(samples, 0.5), anonymous: quantile(anonymous, 0.5) };
}

/** The memory at rest, with its anonymous part and its split by process kind. */
async function reportRest(app, label) {
  const rest = await restingPss(app);
  report("memory", label, mib(rest.pss));
  report("memory", "  anonymous memory of the program then", mib(rest.anonymous));
  report("memory", "  of which", `${pssByKind(app)}; private to the program ${mib(privateKiB(programPids(app)))}`);
}

// ---- the program ----

async function start(home) {
  const app = new DesktopApp(exe, home);
  const started = Date.now();
  await app.start();
  return { app, started };
}

// When the program itself was started (the harness notes it right before):
// Xvfb, the window manager and the harness's pause before it are not its start-up.
function programStartedAt(app) {
  return Number(readFileSync(join(app.dataHome, ".program-started-at"), "utf8"));
}

/**
 * Until the billing screen is usable: from the harness's start, and from the program's own start.
 * The screen is asked for every 10 ms: the scenarios' wait asks every 150 ms, which put up to
 * 150 ms (75 on average) on every start that the cashier never waits for. Each question is one
 * small task on the page's thread.
 */
async function untilUsable(app, started) {
  const deadline = Date.now() + 120_000;
  const usable = "Boolean(document.querySelector('.pos-shell [data-quick-product-search-input]'))";
  while (!(await app.evaluate(usable).catch(() => false))) {
    if (Date.now() > deadline) throw new Error("timed out waiting for the billing screen");
    await sleep(10);
  }
  const now = Date.now();
  return { total: now - started, program: Math.round(now - programStartedAt(app)) };
}

function reportStartup(name, runs) {
  const total = runs.map((r) => r.total);
  const program = runs.map((r) => r.program);
  report("startup", `${name}`, `median ${quantile(total, 0.5)} ms (${total.join(", ")})`);
  report("startup", `${name}, from the program's start`, `median ${quantile(program, 0.5)} ms (${program.join(", ")})`);
}

async function close(app) {
  const code = await app.close().catch(() => "error");
  if (code !== 0) app.kill();
}

// Key-to-paint: from the key event's time stamp to the end of the frame that
// follows it (a task posted from requestAnimationFrame runs after that frame's
// style, layout, paint and commit; raster and display on their own threads
// add about 1-2 ms at 1920x1080, which this leaves out).
const PROBE = `(() => {
  if (window.__paintProbe) return true;
  const probe = (window.__paintProbe = { pending: null, busy: 0 });
  const arm = (stamp) => {
    probe.pending = new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve({ paint: performance.now() - stamp, busy: probe.busy });
      channel.port2.postMessage(0);
    }));
  };
  window.addEventListener("keydown", (e) => { probe.busy = 0; arm(e.timeStamp); }, true);
  window.addEventListener("click", (e) => { probe.busy = 0; arm(e.timeStamp); }, true);
  // When the listeners of the root are done: the handling itself, before style and layout.
  const done = (e) => { probe.busy = performance.now() - e.timeStamp; };
  window.addEventListener("input", done);
  window.addEventListener("click", done);
  window.addEventListener("keydown", done);
  return true;
})()`;

const KEYS = {
  Backspace: { key: "Backspace", code: "Backspace", windowsVirtualKeyCode: 8 },
};

async function pressAndMeasure(app, ch) {
  if (KEYS[ch]) {
    await app.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...KEYS[ch] });
    const r = await app.evaluate("window.__paintProbe.pending");
    await app.send("Input.dispatchKeyEvent", { type: "keyUp", ...KEYS[ch] });
    return r;
  }
  await app.send("Input.dispatchKeyEvent", { type: "keyDown", text: ch, key: ch, unmodifiedText: ch });
  const r = await app.evaluate("window.__paintProbe.pending");
  await app.send("Input.dispatchKeyEvent", { type: "keyUp", key: ch });
  return r;
}

// Each key comes at a random point of the display's frame, as a cashier's
// does: sent straight after the last paint, every key would land at the same
// point of the frame and the figures would show that point, not typing.
const FRAME_MS = 1000 / 60;
// How soon after the last key's paint the next key comes also decides how long
// it waits. The web engine takes one more display tick after every frame it
// draws and holds it open until the tick after; a key in that open tick is
// painted at once, a key in the tick after it waits for the next one, and a
// key after that is painted at once again. The default pace (16.7-33.3 ms of
// sleep and about 7 ms of round trips after the last paint: a key every 35-50
// ms, as a held key repeats) lands keys around that one slow tick, so small
// changes in the round trips move the median between about 7 and 19 ms. From
// about 45 ms after the last paint on, keys no longer meet it; a fast typist's
// keys come about 100 ms apart.
const TYPED_AFTER_MS = 90;

async function typeMeasured(app, text, rounds, afterMs = FRAME_MS) {
  const paint = [];
  const busy = [];
  for (let round = 0; round < rounds; round += 1) {
    for (const ch of [...text, ...Array.from(text, () => "Backspace")]) {
      await sleep(afterMs + Math.random() * FRAME_MS);
      const r = await pressAndMeasure(app, ch);
      paint.push(r.paint);
      busy.push(r.busy);
    }
  }
  return { paint, busy };
}

// ---- key to the frame on screen ----
// Key-to-paint above ends when the page's frame is handed to the compositor.
// The cashier sees it only once its tiles are rastered and the display
// compositor has drawn the window (in software here, the whole window on
// every frame) and presented it: 8-20 ms more on the billing screen, not the
// 1-2 ms once assumed. The compositor's own frame reports, in a trace of a few
// narrow categories (these leave the web view alone; the cc ones crash its
// renderer), tell for each frame when it was presented. Taken in a pass of
// its own, so the figures above are measured without a trace running.
const TRACE_CATEGORIES = ["toplevel", "devtools.timeline", "disabled-by-default-devtools.timeline.frame"];

async function traced(app, run) {
  const events = [];
  let complete;
  const completed = new Promise((resolve) => (complete = resolve));
  const collect = (raw) => {
    const msg = JSON.parse(String(raw));
    if (msg.method === "Tracing.dataCollected") events.push(...msg.params.value);
    else if (msg.method === "Tracing.tracingComplete") complete();
  };
  app.ws.on("message", collect);
  try {
    await app.send("Tracing.start", { traceConfig: { includedCategories: TRACE_CATEGORIES }, transferMode: "ReportEvents" });
    const result = await run();
    await app.send("Tracing.end");
    await Promise.race([completed, sleep(30_000)]);
    return { result, events };
  } finally {
    app.ws.off("message", collect);
  }
}

/**
 * For each event of the given type on the page's thread, in order: the time
 * from the end of the main-thread frame that follows it (where key-to-paint
 * stops) to the presentation of that frame, from the frame report of the
 * commit made in that frame. Null where the frame was not presented whole.
 */
function presentationLag(events, eventType) {
  const threads = new Map();
  for (const e of events) if (e.ph === "M" && e.name === "thread_name") threads.set(`${e.pid}:${e.tid}`, e.args.name);
  const sorted = events.filter((e) => typeof e.ts === "number" && e.ph !== "M").sort((a, b) => a.ts - b.ts);
  const main = sorted.filter((e) => threads.get(`${e.pid}:${e.tid}`) === "CrRendererMain");
  const renderer = main[0]?.pid;
  const reports = sorted.filter((e) => e.pid === renderer && (e.name === "Commit" || e.name === "PipelineReporter") && (e.ph === "b" || e.ph === "e"));
  const tasks = main.filter((e) => e.name === "ThreadControllerImpl::RunTask" && e.ph === "X");
  const idOf = (e) => e.id2?.local ?? e.id2?.global ?? e.id;
  return main
    .filter((e) => e.name === "EventDispatch" && e.args?.data?.type === eventType)
    .map((input) => {
      const raf = main.find((e) => e.ts > input.ts && e.name === "FireAnimationFrame");
      const task = raf && tasks.find((t) => t.ts <= raf.ts && t.ts + t.dur >= raf.ts);
      if (!task) return null;
      const end = task.ts + task.dur;
      const commit = reports.find((e) => e.name === "Commit" && e.ph === "b" && e.ts >= raf.ts && e.ts <= end);
      if (!commit) return null;
      const id = idOf(commit);
      const begun = reports.findLast((e) => e.name === "PipelineReporter" && e.ph === "b" && idOf(e) === id && e.ts <= commit.ts);
      const presented = reports.find((e) => e.name === "PipelineReporter" && e.ph === "e" && idOf(e) === id && e.ts >= commit.ts);
      if (!presented || begun?.args?.chrome_frame_reporter?.state !== "STATE_PRESENTED_ALL") return null;
      return (presented.ts - end) / 1000;
    });
}

/** Key-to-paint plus what follows it until the frame is on screen. */
async function toScreen(app, eventType, run) {
  const { result, events } = await traced(app, run);
  const lags = presentationLag(events, eventType);
  const out = [];
  result.paint.forEach((paint, i) => {
    if (typeof lags[i] === "number") out.push(paint + lags[i]);
  });
  // What the trace itself costs shows in this pass's own key-to-paint.
  out.tracedPaint = result.paint;
  return out;
}

const onScreen = (values) => `${spread(values)}; to paint in that pass ${ms(quantile(values.tracedPaint, 0.5))}`;

async function openPicker(page) {
  await page.click('[data-action="open-product-picker"]');
  await page.waitFor("[data-picker-search-input]");
}

async function closePicker(page) {
  if (await page.count("[data-picker-search-input]")) await page.click('[data-action="close-product-picker"]');
}

async function addLines(page, from, count) {
  for (let i = from; i < from + count; i += 1) {
    await page.eval(`(() => {
      document.querySelector('[data-action="open-product-picker"]').click();
      const field = document.querySelector("[data-picker-search-input]");
      field.value = "product ${i} 500mg";
      field.dispatchEvent(new Event("input", { bubbles: true }));
      document.querySelector('.picker-card [data-action="fifo-add"]').click();
      return true;
    })()`);
  }
  await page.until(`document.querySelectorAll("tr.pos-line:not(.pos-line--search)").length >= ${from + count}`, `${from + count} lines`);
}

async function screenFigures(app, label) {
  const page = pageOf(() => app);
  await app.evaluate(PROBE);
  await openPicker(page);
  await page.focus("[data-picker-search-input]");
  const picker = await typeMeasured(app, "product 99999", 2);
  // The same search at a typist's pace; each round ends on an empty field.
  const pickerTyped = await typeMeasured(app, "product 99999", 2, TYPED_AFTER_MS);
  // And once more at that pace, traced, until each frame is on screen.
  const pickerOnScreen = await toScreen(app, "keydown", () => typeMeasured(app, "product 99999", 2, TYPED_AFTER_MS));
  await closePicker(page);
  report("screen", `picker search, ${label}: key-to-paint`, spread(picker.paint));
  report("screen", `picker search, ${label}: handling`, spread(picker.busy));
  report("screen", `picker search, ${label}: typed, key-to-paint`, spread(pickerTyped.paint));
  report("screen", `picker search, ${label}: typed, key to the frame on screen`, onScreen(pickerOnScreen));
  if (await page.count("[data-qty-input]")) {
    await page.focus("[data-qty-input]");
    // 100 keys: each key lands at a random point of the display's frame, and
    // the median of 40 moved by 4-6 ms between runs of one build.
    const qty = await typeMeasured(app, "25", 25);
    // The same keys at a typist's pace: each 90-107 ms after the last paint.
    const typed = await typeMeasured(app, "25", 25, TYPED_AFTER_MS);
    const qtyOnScreen = await toScreen(app, "keydown", () => typeMeasured(app, "25", 25, TYPED_AFTER_MS));
    await page.eval(`(() => { const f = document.querySelector("[data-qty-input]"); f.value = f.defaultValue; f.blur(); return true; })()`);
    report("screen", `quantity field, ${label}: key-to-paint`, spread(qty.paint));
    report("screen", `quantity field, ${label}: typed, key-to-paint`, spread(typed.paint));
    report("screen", `quantity field, ${label}: typed, key to the frame on screen`, onScreen(qtyOnScreen));
  }
  const toggleMenu = async () => {
    const paint = [];
    const busy = [];
    for (let i = 0; i < 20; i += 1) {
      await page.click('[data-action="toggle-module-menu"]');
      const r = await app.evaluate("window.__paintProbe.pending");
      paint.push(r.paint);
      busy.push(r.busy);
    }
    return { paint, busy };
  };
  const clicks = await toggleMenu();
  const clicksOnScreen = await toScreen(app, "click", toggleMenu);
  report("screen", `full render, ${label}: click-to-paint`, spread(clicks.paint));
  report("screen", `full render, ${label}: handling`, spread(clicks.busy));
  report("screen", `full render, ${label}: click to the frame on screen`, onScreen(clicksOnScreen));
}

// ---- sections ----

// Billing straight away: the demo pharmacy asks for a cash session first.
const billWithoutCashSession = (tenant) => control(tenant.baseUrl, "POST", "/context", { tenant: "pharmacy", settings: { cash_sessions_enabled: false } });

async function demoStartup() {
  console.log("start-up with the demo catalog");
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0 });
  await billWithoutCashSession(tenant);
  const home = tempHome();
  try {
    let { app } = await start(home);
    await signInToBilling(pageOf(() => app), tenant);
    await close(app);
    const times = [];
    for (let i = 0; i < 5; i += 1) {
      const run = await start(home);
      times.push(await untilUsable(run.app, run.started));
      app = run.app;
      if (i < 4) await close(app);
    }
    reportStartup("start-up to usable, demo catalog", times);
    await reportRest(app, "PSS at rest, demo catalog");
    await close(app);
  } finally {
    await tenant.close();
    removeHome(home);
  }
}

async function largeRuns() {
  console.log("100,000 products");
  const tenant = await startFakeTenant({ port: 0, control: true, autoApproveMs: 0, seed: () => largeSeed() });
  await billWithoutCashSession(tenant);
  const home = tempHome();
  try {
    let { app } = await start(home);
    const page = pageOf(() => app);
    const sampler = pssSampler(app);
    const t0 = Date.now();
    await signInToBilling(page, tenant, { pollMs: 300 });
    // The bootstrap ends when the last product can be found.
    await page.until(`(() => {
      if (!document.querySelector("[data-picker-search-input]")) document.querySelector('[data-action="open-product-picker"]')?.click();
      const field = document.querySelector("[data-picker-search-input]");
      if (!field) return false;
      if (field.value !== "product 99999 500mg") { field.value = "product 99999 500mg"; }
      field.dispatchEvent(new Event("input", { bubbles: true }));
      return Boolean(document.querySelector('.picker-card [data-action="fifo-add"]'));
    })()`, "the bootstrapped catalog", 600_000);
    const bootstrapMs = Date.now() - t0;
    await closePicker(page);
    const during = sampler.stop();
    report("memory", "bootstrap of 100,000 products (sign-in to searchable)", `${(bootstrapMs / 1000).toFixed(1)} s`);
    report("memory", "PSS peak during the bootstrap", mib(during.peak));
    await reportRest(app, "PSS at rest after the bootstrap");

    if (only.includes("screen")) {
      await screenFigures(app, "empty bill");
      await addLines(page, 0, 20);
      await screenFigures(app, "20 lines");
      await addLines(page, 20, 80);
      await screenFigures(app, "100 lines");
      await page.click('[data-action="clear-draft"]').catch(() => undefined);
      await sleep(500);
    }

    if (only.includes("startup")) {
      await close(app);
      const times = [];
      let peak = 0;
      for (let i = 0; i < 5; i += 1) {
        const run = await start(home);
        const s = pssSampler(run.app);
        times.push(await untilUsable(run.app, run.started));
        app = run.app;
        await sleep(1500);
        peak = Math.max(peak, s.stop().peak);
        if (i < 4) await close(app);
      }
      reportStartup("start-up to usable, 100,000 products", times);
      report("memory", "PSS peak during a start-up with 100,000", mib(peak));
      await reportRest(app, "PSS at rest after a start-up with 100,000");
    }
    await close(app);
  } finally {
    await tenant.close();
    removeHome(home);
  }
}

// The cache commands through the page's bridge, beside a plain prepared
// insert and select of the same rows in one transaction (native, same machine).
const BRIDGE = `(async () => {
  const product = (i) => ({ id: 100000 + i, sku: "SKU-" + i, name: "Product " + i + " 500mg", genericName: "Generic " + (i % 3000),
    composition: "Composition " + (i % 700), rxRequired: i % 7 === 0, gstRate: 12, rackNo: "R" + (i % 90), packQty: 10, isLoose: i % 11 === 0,
    unitLabel: "Strip", stockTrackingMode: "batch_expiry",
    batches: [0, 1].map((k) => ({ id: 1000000 + i * 2 + k, batchNo: "B" + i + "-" + k, expiryDate: k ? "2027-06-30" : "2026-12-31",
      receivedAt: "2025-01-01", availableQty: 12, mrp: 32, sellingPrice: 30, packQty: 10, gstPercent: 12, purchasePrice: 20 })) });
  const invoke = (name, args) => window.talvexDesktop.invoke(name, JSON.stringify(args));
  let token = null;
  let after = { customers: 0, doctors: 0, catalog: 0 };
  let stage = 0;
  for (let p = 0; p < 20; p += 1) {
    const catalog = Array.from({ length: 5000 }, (_, k) => product(p * 5000 + k));
    const next = { customers: 0, doctors: 0, catalog: (p + 1) * 5000 };
    const request = { scope: "bench", expectedToken: token, expectedAfter: after, bootstrapToken: "T", nextAfter: next, customers: [], doctors: [],
      catalog, checkpoint: { globalCursor: 1, storeCursor: 1 }, complete: p === 19, loadedAt: "2025-01-01T00:00:00.000Z", settings: {}, permissions: {} };
    const s = performance.now();
    await invoke("save_master_bootstrap_page", { request });
    stage += performance.now() - s;
    token = "T";
    after = next;
  }
  let s = performance.now();
  await invoke("finish_master_bootstrap", { scope: "bench" });
  const finish = performance.now() - s;
  s = performance.now();
  const host = window.talvexDesktop;
  const loaded = host.invokeJson
    ? await host.invokeJson("load_master_cache", JSON.stringify({ scope: "bench" }))
    : JSON.parse(await host.invoke("load_master_cache", JSON.stringify({ scope: "bench" })));
  const load = performance.now() - s;
  // Where the load's time goes: the command and the move of its text, then reading the text.
  s = performance.now();
  const text = await host.invoke("load_master_cache", JSON.stringify({ scope: "bench" }));
  const loadText = performance.now() - s;
  s = performance.now();
  JSON.parse(text);
  const loadParse = performance.now() - s;
  return { stage, finish, load, loadText, loadParse, bytes: text.length, products: loaded?.catalog?.length ?? -1 };
})()`;

function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(",")}]`;
  if (value && typeof value === "object") {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

function benchProduct(i) {
  return {
    id: 100000 + i, sku: `SKU-${i}`, name: `Product ${i} 500mg`, genericName: `Generic ${i % 3000}`,
    composition: `Composition ${i % 700}`, rxRequired: i % 7 === 0, gstRate: 12, rackNo: `R${i % 90}`, packQty: 10, isLoose: i % 11 === 0,
    unitLabel: "Strip", stockTrackingMode: "batch_expiry",
    batches: [0, 1].map((k) => ({ id: 1000000 + i * 2 + k, batchNo: `B${i}-${k}`, expiryDate: k ? "2027-06-30" : "2026-12-31",
      receivedAt: "2025-01-01", availableQty: 12, mrp: 32, sellingPrice: 30, packQty: 10, gstPercent: 12, purchasePrice: 20 })),
  };
}

async function bridgeRatios() {
  console.log("cache commands through the bridge against plain SQLite (100,000 products)");
  const plainBench = join(repo, "build/bench/master_cache_bench");
  if (!existsSync(plainBench)) throw new Error(`${plainBench} is missing: build first`);
  const rows = join(tmpdir(), `talvex-plain-rows-${process.pid}.txt`);
  writeFileSync(rows, Array.from({ length: 100_000 }, (_, i) => `${100000 + i}\t${canonical(benchProduct(i))}`).join("\n"));
  const home = tempHome();
  try {
    const plain = JSON.parse(execFileSync(plainBench, ["--plain", rows], { encoding: "utf8" }).trim().split("\n").pop());
    const { app } = await start(home);
    const r = await app.evaluate(BRIDGE);
    await close(app);
    report("bridge", "plain insert in one transaction", ms(plain.insert_ms));
    report("bridge", "plain select", ms(plain.select_ms));
    report("bridge", "staging (20 pages of 5,000)", ms(r.stage));
    report("bridge", "finishing", ms(r.finish));
    report("bridge", "writes / plain insert", `${((r.stage + r.finish) / plain.insert_ms).toFixed(2)}x`);
    report("bridge", "load (to page objects)", `${ms(r.load)} for ${r.products} products`);
    report("bridge", "load / plain select", `${(r.load / plain.select_ms).toFixed(2)}x`);
    report("bridge", "  of which the command and the reply's text", `${ms(r.loadText)} for ${(r.bytes / 1048576).toFixed(1)} MiB`);
    report("bridge", "  of which JSON.parse of that text", ms(r.loadParse));
  } finally {
    rmSync(rows, { force: true });
    removeHome(home);
  }
}

if (!existsSync(exe)) throw new Error(`${exe} is missing: build first`);
if (only.includes("startup")) await demoStartup();
if (only.includes("screen") || only.includes("startup")) await largeRuns();
if (only.includes("bridge")) await bridgeRatios();
console.log("\nsummary");
for (const [section, name, value] of results) console.log(`${section.padEnd(8)} ${name.padEnd(56)} ${value}`);
process.exit(0);

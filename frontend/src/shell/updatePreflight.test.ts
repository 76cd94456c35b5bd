// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../platform/updater";
import { runUpdatePreflight, UPDATE_WARNING_TEXT, type PreflightUpdate } from "./updatePreflight";

interface Script {
  checkMs?: number;
  check?: "none" | "update" | "fail" | "hang";
  events?: DownloadEvent[];
  downloadFails?: boolean;
  installFails?: boolean;
}

function fakeUpdate(script: Script, log: string[]): PreflightUpdate {
  return {
    version: "0.2.0",
    async download(onEvent) {
      log.push("download");
      for (const e of script.events ?? []) {
        await new Promise((r) => setTimeout(r, 100));
        onEvent(e);
        log.push(`status:${statusText()}`);
      }
      if (script.downloadFails) throw new Error("signature did not verify");
    },
    async install() {
      log.push("install");
      if (script.installFails) throw new Error("installer could not start");
    },
    async close() {
      log.push("close");
    },
  };
}

const statusText = () => document.querySelector("[data-update-status]")?.textContent ?? "";
const warning = () => document.querySelector(".desktop-update-warning");

function setup(script: Script, desktop = true) {
  const log: string[] = [];
  const root = document.createElement("div");
  document.body.appendChild(root);
  let starts = 0;
  const done = runUpdatePreflight(
    root,
    () => {
      starts++;
      log.push("start");
    },
    {
      isDesktop: () => desktop,
      doc: document,
      check: () =>
        new Promise((resolve, reject) => {
          if (script.check === "hang") return;
          setTimeout(() => {
            if (script.check === "fail") reject(new Error("unreachable"));
            else resolve(script.check === "update" ? fakeUpdate(script, log) : null);
          }, script.checkMs ?? 300);
        }),
    },
  );
  return { log, root, done, starts: () => starts };
}

const skip = () => document.querySelector<HTMLButtonElement>("[data-update-skip]")!.click();

describe("update preflight", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = "";
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("starts at once in a browser, with no card and no check", async () => {
    const t = setup({ check: "update" }, false);
    await t.done;
    expect(t.log).toEqual(["start"]);
    expect(t.root.querySelector(".desktop-update-preflight")).toBeNull();
  });

  it.each([
    ["no update after 300 ms", { check: "none" } as Script],
    ["a failed check", { check: "fail" } as Script],
    ["a check that never answers", { check: "hang" } as Script],
  ])("%s starts the POS once and shows no warning", async (_name, script) => {
    const t = setup(script);
    expect(t.root.querySelector(".desktop-update-preflight[role=status]")).not.toBeNull();
    expect(statusText()).toBe("Checking for an update...");
    await vi.advanceTimersByTimeAsync(5_000);
    await t.done;
    expect(t.starts()).toBe(1);
    expect(warning()).toBeNull();
  });

  it("shows progress, caps it at 100 %, installs and closes the update", async () => {
    const t = setup({
      check: "update",
      events: [
        { event: "Started", data: { contentLength: 1000 } },
        { event: "Progress", data: { chunkLength: 500 } },
        { event: "Progress", data: { chunkLength: 700 } },
        { event: "Finished" },
      ],
    });
    await vi.advanceTimersByTimeAsync(2_000);
    await t.done;
    expect(t.log).toEqual([
      "download",
      "status:Downloading Talvex Desktop 0.2.0: 0%",
      "status:Downloading Talvex Desktop 0.2.0: 50%",
      "status:Downloading Talvex Desktop 0.2.0: 100%",
      "status:Downloading Talvex Desktop 0.2.0: 100%",
      "install",
      "start",
      "close",
    ]);
  });

  it("keeps the plain downloading line when no total length is announced", async () => {
    const t = setup({ check: "update", events: [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 5 } }] });
    await vi.advanceTimersByTimeAsync(2_000);
    await t.done;
    expect(t.log).toContain("status:Downloading Talvex Desktop 0.2.0...");
  });

  it("skip during the download starts the POS at once and installs nothing", async () => {
    const t = setup({
      check: "update",
      events: [{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 5 } }],
    });
    await vi.advanceTimersByTimeAsync(450);
    skip();
    skip();
    expect(t.starts()).toBe(1);
    await vi.advanceTimersByTimeAsync(2_000);
    await t.done;
    expect(t.log).not.toContain("install");
    expect(t.log.at(-1)).toBe("close");
    expect(t.starts()).toBe(1);
  });

  it("skip and then a failed check starts once, silently", async () => {
    const t = setup({ check: "fail" });
    skip();
    await vi.advanceTimersByTimeAsync(1_000);
    await t.done;
    expect(t.starts()).toBe(1);
    expect(warning()).toBeNull();
  });

  it.each([
    ["download", { downloadFails: true }],
    ["install", { installFails: true }],
  ])("a failed %s starts the POS and shows the warning for 12 s", async (_name, extra) => {
    const t = setup({ check: "update", events: [{ event: "Finished" }], ...extra });
    await vi.advanceTimersByTimeAsync(1_000);
    await t.done;
    expect(t.starts()).toBe(1);
    expect(warning()?.textContent).toBe(UPDATE_WARNING_TEXT);
    // Outside the root, so a render of the POS cannot remove it.
    t.root.innerHTML = "<p>rendered</p>";
    await vi.advanceTimersByTimeAsync(11_000);
    expect(warning()).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(warning()).toBeNull();
  });
});

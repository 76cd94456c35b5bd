// The stylesheet must work in the desktop web view's engine (Chromium 102).
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here).filter((name) => name.endsWith(".css"));
const sources = files.map((name) => ({ name, text: readFileSync(join(here, name), "utf8").replace(/\/\*[\s\S]*?\*\//g, "") }));
const shellSheet = readFileSync(join(here, "..", "styles.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

function declarations(text: string): Array<{ property: string; value: string; block: string }> {
  const out: Array<{ property: string; value: string; block: string }> = [];
  const blocks = text.matchAll(/([^{}]+)\{([^{}]*)\}/g);
  for (const [, selector, body] of blocks) {
    for (const decl of (body ?? "").split(";")) {
      const at = decl.indexOf(":");
      if (at < 0) continue;
      out.push({ property: decl.slice(0, at).trim(), value: decl.slice(at + 1).trim(), block: (selector ?? "").trim() });
    }
  }
  return out;
}

describe("stylesheet for Chromium 102", () => {
  it.each([...sources, { name: "styles.css (shell)", text: shellSheet }])("$name uses no :has(), nesting or container queries", ({ text }) => {
    expect(text).not.toMatch(/:has\(/);
    expect(text).not.toMatch(/@container|container-type/);
    expect(text).not.toMatch(/&[\s.:[]/);
    expect(text).not.toMatch(/\b(svh|lvh|cqw|cqh)\b/);
  });

  it.each([...sources, { name: "styles.css (shell)", text: shellSheet }])("$name gives every dvh a vh fallback just before it", ({ text }) => {
    const list = declarations(text);
    list.forEach((decl, index) => {
      if (!/\d+dvh/.test(decl.value)) return;
      const previous = list[index - 1];
      expect(previous?.property, `${decl.block} ${decl.property}`).toBe(decl.property);
      expect(previous?.value.replace(/dvh/g, "vh")).toBe(decl.value.replace(/dvh/g, "vh"));
    });
  });

  it("stacks the floating layers in their fixed order", () => {
    const all = sources.map((s) => s.text).join("\n");
    const z = (selector: string) => Number(new RegExp(`\\${selector}\\s*\\{\\s*z-index:\\s*(\\d+)`).exec(all)?.[1]);
    const order = [".picker-overlay", ".payentry-overlay", ".summary-overlay", ".desktop-module-menu", ".cash-modal-backdrop", ".pos-toast", ".desktop-update-warning"];
    const values = order.map(z);
    expect(values).toEqual([200, 210, 220, 2500, 4000, 5000, 100000]);
  });

  it("turns endless animations in steps outside the sign-in and approval screens", () => {
    // A smooth endless animation makes the window draw sixty frames a second,
    // which with software drawing slows every key while an upload runs.
    const endless = [...sources, { name: "styles.css (shell)", text: shellSheet }].flatMap(({ text }) =>
      declarations(text).filter((d) => d.property === "animation" && /\binfinite\b/.test(d.value)),
    );
    const waitingScreens = [".desktop-auth-loader", ".desktop-register-status__pulse"];
    const working = endless.filter((d) => !waitingScreens.includes(d.block));
    expect(working.map((d) => d.block)).toEqual(expect.arrayContaining([".desktop-browser-icon.is-busy .desktop-icon", ".sales-return-spinner"]));
    for (const d of working) expect(d.value, d.block).toMatch(/\bsteps\(/);
  });

  it("imports the shell's own sheet first so the final rules win", () => {
    const index = readFileSync(join(here, "index.css"), "utf8");
    const imports = [...index.matchAll(/@import "([^"]+)"/g)].map((m) => m[1]);
    expect(imports[0]).toBe("../styles.css");
    for (const name of files.filter((f) => f !== "index.css")) expect(imports).toContain(`./${name}`);
  });
});

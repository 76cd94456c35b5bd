// The benchmark's lit-html build puts bench/renderer-lit/patch.ts in place of
// the program's patch module: whatever the program imports from it must be there.
import { expect, it } from "vitest";
import * as program from "./patch";

it("the lit-html comparison patch offers every export of the program's patch", async () => {
  // Not type-checked with the program: the bench resolves lit-html through its build's alias.
  const path = "../../../bench/renderer-lit/patch";
  const bench = (await import(/* @vite-ignore */ path)) as Record<string, unknown>;
  for (const [name, value] of Object.entries(program)) {
    expect(typeof bench[name], name).toBe(typeof value);
  }
});

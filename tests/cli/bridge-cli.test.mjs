// The JSON-lines front door: every line gets one answer line, whatever it holds.
//   node tests/cli/bridge-cli.test.mjs <talvex-bridge-cli>
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const cli = process.argv[2];
const deep = "[".repeat(100000) + "]".repeat(100000);
const lines = [
  { line: '{"id":1,"cmd":"desktop_status","args":{}}', expect: { id: 1, ok: true, payload: "desktop-pos-ready" } },
  { line: '{"id":2,"cmd":"nope"}', expect: { id: 2, ok: false, payload: /command nope not found/ } },
  { line: "garbage", expect: { id: null, ok: false, payload: /^malformed request line: / } },
  { line: "[1,2]", expect: { id: null, ok: false, payload: "malformed request line: expected a JSON object" } },
  { line: '"desktop_status"', expect: { id: null, ok: false, payload: "malformed request line: expected a JSON object" } },
  { line: '{"id":3,"cmd":5}', expect: { id: 3, ok: false, payload: /^malformed request line: `cmd` must be/ } },
  { line: '{"id":4,"args":{}}', expect: { id: 4, ok: false, payload: /^malformed request line: `cmd` must be/ } },
  { line: '{"id":5,"cmd":"desktop_status","args":[]}', expect: { id: 5, ok: false, payload: /expected a JSON object/ } },
  {
    line: `{"id":6,"cmd":"load_master_cache","args":{"scope":${deep}}}`,
    expect: { id: 6, ok: false, payload: "malformed request line: JSON nested deeper than 256 levels" },
  },
  { line: `${deep}`, expect: { id: null, ok: false, payload: "malformed request line: JSON nested deeper than 256 levels" } },
  { line: '{"id":7,"cmd":"desktop_status"}', expect: { id: 7, ok: true, payload: "desktop-pos-ready" } },
];

const home = mkdtempSync(join(tmpdir(), "talvex-cli-"));
try {
  const run = spawnSync(cli, [], {
    input: lines.map((l) => l.line).join("\n") + "\n",
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") },
    maxBuffer: 16 << 20,
  });
  assert.equal(run.status, 0, `exit ${run.status} ${run.signal ?? ""}\n${run.stderr}`);
  const answers = run.stdout.toString().trim().split("\n").map((l) => JSON.parse(l));
  assert.equal(answers.length, lines.length, run.stdout.toString());
  // Replies to commands may come in any order; malformed lines answer in line order.
  for (const { expect } of lines) {
    const answer = answers.find((a) => a.id === expect.id && (expect.id !== null || matches(a.payload, expect.payload)));
    assert.ok(answer, `no answer for ${JSON.stringify(expect)}:\n${run.stdout}`);
    assert.equal(answer.ok, expect.ok, JSON.stringify(answer));
    assert.ok(matches(answer.payload, expect.payload), JSON.stringify(answer));
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}

function matches(payload, expected) {
  return expected instanceof RegExp ? typeof payload === "string" && expected.test(payload) : payload === expected;
}

// Frames never reach the bridge: neither a sandboxed srcdoc frame nor a
// remote page in a frame can invoke a command.
import { createServer } from "node:http";

const probe = `
  const report = {};
  try { report.parentBridge = typeof parent.talvexDesktop; } catch (e) { report.parentBridge = "blocked"; }
  report.ownBridge = typeof window.talvexDesktop;
  report.transport = typeof qt === "undefined" ? "none" : typeof qt.webChannelTransport;
  // A forged request in the bridge's own message format.
  parent.postMessage({ talvexMessage: "req", id: "forged-" + NAME, name: "desktop_status", args: "{}" }, "*");
  parent.postMessage({ frameReport: NAME, report }, "*");
`;

export default async function ({ app, assert }) {
  const server = createServer((req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(`<!doctype html><script>const NAME = "remote";${probe}</script>`);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const remote = `http://127.0.0.1:${server.address().port}/`;
  try {
    const result = await app.evaluate(`new Promise((resolve) => {
      const reports = {};
      const forgedReplies = [];
      window.addEventListener("message", (e) => {
        if (e.data && e.data.frameReport) reports[e.data.frameReport] = e.data.report;
        if (e.data && e.data.talvexMessage === "res" && String(e.data.id).startsWith("forged-")) forgedReplies.push(e.data.id);
      });
      const sandboxed = document.createElement("iframe");
      sandboxed.setAttribute("sandbox", "allow-scripts");
      sandboxed.srcdoc = ${JSON.stringify(`<script>const NAME = "srcdoc";${probe}</script>`)};
      document.body.appendChild(sandboxed);
      const frame = document.createElement("iframe");
      frame.src = ${JSON.stringify(remote)};
      document.body.appendChild(frame);
      setTimeout(() => { sandboxed.remove(); frame.remove(); resolve({ reports, forgedReplies }); }, 3000);
    })`);
    // Our policy keeps inline script out of srcdoc frames altogether.
    assert.equal(result.reports.srcdoc, undefined);
    assert.deepEqual(result.reports.remote, { parentBridge: "blocked", ownBridge: "undefined", transport: "none" });
    assert.deepEqual(result.forgedReplies, []);
  } finally {
    server.close();
  }
}

// Window controls and the resized event, under a real window manager:
// toggling maximize changes is_maximized, and the page hears the resize.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, probe, ms = 10_000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export default async function ({ app, assert }) {
  const handler = await app.evaluate(`(() => {
    window.__pluginsResized = [];
    return window.talvexDesktop.registerCallback((p) => window.__pluginsResized.push(JSON.parse(p)));
  })()`);
  const listen = await app.invoke("plugin:event|listen", {
    event: "talvex://resize",
    target: { kind: "Window", label: "main" },
    handler: `talvex-channel:${handler}`,
  });
  assert.equal(listen.ok, true, JSON.stringify(listen));
  assert.equal(typeof listen.value, "number");

  const maximized = async () => (await app.invoke("plugin:window|is_maximized", { label: "main" })).value;
  const before = await maximized();
  assert.equal(typeof before, "boolean");

  const resizedCount = () => app.evaluate("window.__pluginsResized.length");
  const seen = await resizedCount();
  assert.deepEqual(await app.invoke("plugin:window|toggle_maximize", { label: "main" }), { ok: true, value: null });
  await until("is_maximized to change", async () => (await maximized()) === !before);
  await until("a resized event", async () => (await resizedCount()) > seen);
  const last = await app.evaluate("window.__pluginsResized.at(-1)");
  assert.equal(last.event, "talvex://resize");
  assert.equal(typeof last.payload.width, "number");
  assert.equal(typeof last.payload.height, "number");

  // Back as it was; then the listener goes away.
  assert.equal((await app.invoke("plugin:window|toggle_maximize", { label: "main" })).ok, true);
  await until("is_maximized to return", async () => (await maximized()) === before);
  assert.deepEqual(await app.invoke("plugin:event|unlisten", { event: "talvex://resize", eventId: listen.value }), {
    ok: true,
    value: null,
  });
  const unknownLabel = await app.invoke("plugin:window|is_maximized", { label: "other" });
  assert.equal(unknownLabel.ok, false);

  // Minimize, then bring it back maximized as it started.
  const minimized = async () => (await app.invoke("plugin:window|is_minimized", { label: "main" })).value;
  assert.equal((await app.invoke("plugin:window|minimize", { label: "main" })).ok, true);
  await until("is_minimized", async () => (await minimized()) === true);
  assert.equal((await app.invoke("plugin:window|toggle_maximize", { label: "main" })).ok, true);
  await until("the window to come back", async () => (await minimized()) === false);
  if (!(await maximized())) assert.equal((await app.invoke("plugin:window|toggle_maximize", { label: "main" })).ok, true);
  await until("maximized again", async () => (await maximized()) === true);
}

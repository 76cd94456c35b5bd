// The host answers its page: status, unknown names, the window's state.
export default async function ({ app, assert }) {
  assert.deepEqual(await app.invoke("desktop_status", { ignored: true }), { ok: true, value: "desktop-pos-ready" });
  const unknown = await app.invoke("Desktop_status");
  assert.equal(unknown.ok, false);
  assert.match(unknown.error, /not found/);
  const refused = await app.invoke("plugin:window|set_title", { label: "main", value: "x" });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /not allowed/);
  assert.deepEqual(await app.invoke("plugin:window|is_maximized", { label: "main" }), { ok: true, value: true });
  assert.deepEqual(await app.invoke("plugin:window|is_decorated", { label: "main" }), { ok: true, value: false });
  // The page is a secure context on our scheme, with module scripts and storage.
  const facts = await app.evaluate(`({
    secure: window.isSecureContext,
    uuid: typeof crypto.randomUUID === "function" && crypto.randomUUID().length === 36,
    desktop: window.talvexDesktop.desktop,
    csp: document.head.firstElementChild?.getAttribute("http-equiv"),
    origin: location.origin,
    // The engine's full collection is the bridge's alone.
    collect: typeof window.gc,
  })`);
  assert.deepEqual(facts, {
    secure: true,
    uuid: true,
    desktop: true,
    csp: "Content-Security-Policy",
    origin: "talvex://app",
    collect: "undefined",
  });
  // Malformed argument text is refused, not fatal.
  const bad = await app.evaluate(
    `window.talvexDesktop.invoke("desktop_status", "{not json").then(() => "resolved", e => JSON.parse(e))`,
  );
  assert.match(bad, /invalid arguments/);
  const notObject = await app.evaluate(
    `window.talvexDesktop.invoke("load_master_cache", "[1,2]").then(() => "resolved", e => JSON.parse(e))`,
  );
  assert.match(notObject, /invalid arguments for command load_master_cache: expected a JSON object/);
  // Nesting deep enough to overflow a recursive reader is refused before it is read.
  const deep = await app.evaluate(
    `window.talvexDesktop.invoke("load_master_cache", '{"scope":' + "[".repeat(100000) + "]".repeat(100000) + "}")
       .then(() => "resolved", e => JSON.parse(e))`,
  );
  assert.match(deep, /nested deeper than 256 levels/);
  assert.deepEqual(await app.invoke("desktop_status"), { ok: true, value: "desktop-pos-ready" });
}

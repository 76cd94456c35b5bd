// Large arguments and replies take their own road between page and host (the
// arguments kept in the page until the host takes them in parts, the reply fetched
// once from our scheme, in parts: runs of whole records, and cuts among
// multi-byte characters elsewhere): what arrives is exactly what was sent or
// returned, and errors still arrive as errors.
export default async function ({ app, assert }) {
  const result = await app.evaluate(`(async () => {
    const host = window.talvexDesktop;
    const canonical = (v) => Array.isArray(v) ? "[" + v.map(canonical).join(",") + "]"
      : v && typeof v === "object" ? "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + canonical(v[k])).join(",") + "}"
      : JSON.stringify(v);
    const scope = "https://large-reply.test|store:1";
    // A little over 10 MiB of UTF-8: quotes, backslashes, control characters,
    // the rupee sign, Devanagari, an astral character and markup.
    const piece = 'Ab"c\\\\d\\u0001\\n\\t₹ नमस्ते 😀 </script> & <b> ';
    const big = piece.repeat(Math.ceil((10.2 * 1024 * 1024) / new TextEncoder().encode(piece).length));
    const record = { name: "Large record", id: 7, notes: big, nested: { z: 1, a: [1, 2, { y: "x" }] } };
    // Records of about 0.4 MiB each: their array goes as runs of whole records.
    const small = piece.repeat(Math.ceil((0.4 * 1024 * 1024) / new TextEncoder().encode(piece).length));
    const customers = Array.from({ length: 30 }, (_, i) => ({ id: i + 1, name: "Customer " + i, notes: small }));
    const request = {
      scope, expectedToken: null, expectedAfter: { customers: 0, doctors: 0, catalog: 0 }, bootstrapToken: "T",
      nextAfter: { customers: 30, doctors: 0, catalog: 0 }, customers, doctors: [], catalog: [],
      checkpoint: { globalCursor: 3, storeCursor: 4 }, complete: true, loadedAt: "2026-01-01T00:00:00.000Z",
      settings: { b: 1, a: 2, record }, permissions: null,
    };
    await host.invoke("save_master_bootstrap_page", JSON.stringify({ request }));
    await host.invoke("finish_master_bootstrap", JSON.stringify({ scope }));
    const expected = '{"catalog":[],"checkpoint":{"globalCursor":3,"storeCursor":4},"customers":[' + customers.map(canonical).join(",") +
      '],"doctors":[],"loadedAt":"2026-01-01T00:00:00.000Z","permissions":null,"settings":' + canonical(request.settings) + '}';
    // Which addresses the bridge reads replies from, on its worker or itself (it
    // keeps its own request constructor and worker, not their prototypes).
    const opened = [];
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
      opened.push(String(url));
      return open.apply(this, arguments);
    };
    const onWorker = [];
    const toWorker = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message) {
      if (message && typeof message.url === "string") onWorker.push(message.url);
      return toWorker.apply(this, arguments);
    };
    const text = await host.invoke("load_master_cache", JSON.stringify({ scope }));
    const value = await host.invokeJson("load_master_cache", JSON.stringify({ scope }));
    const a = new TextEncoder().encode(text);
    const b = new TextEncoder().encode(expected);
    let sameBytes = a.length === b.length;
    for (let i = 0; sameBytes && i < a.length; i += 1) sameBytes = a[i] === b[i];
    XMLHttpRequest.prototype.open = open;
    Worker.prototype.postMessage = toWorker;
    // Once the host has given the freed memory of those replies back (a moment
    // after the last part went), the cache still reads back the same.
    await new Promise((resolve) => setTimeout(resolve, 3500));
    const later = new TextEncoder().encode(await host.invoke("load_master_cache", JSON.stringify({ scope })));
    let sameLater = later.length === b.length;
    for (let i = 0; sameLater && i < later.length; i += 1) sameLater = later[i] === b[i];
    // A bad stored record after the first parts went ahead: the load still fails with the command's own error.
    const sql = (name, args) => host.invoke(name, JSON.stringify(args)).then(JSON.parse);
    const db = await sql("plugin:sql|load", { db: "sqlite:desktop-pos.db" });
    const setNotes = (notes) => sql("plugin:sql|execute", {
      db, query: "UPDATE master_customers SET payload_json = $1 WHERE scope = $2 AND id = 28", values: [notes, scope] });
    await setNotes('{"id":28,');
    const badRecord = await Promise.all([host.invoke, host.invokeJson].map((call) =>
      call("load_master_cache", JSON.stringify({ scope })).then(() => "resolved", (e) => JSON.parse(e))));
    await setNotes(canonical(customers[27]));
    const readHere = opened.filter((url) => url.startsWith("/__reply/"));
    const fetched = [...onWorker, ...readHere];
    // A reply can be fetched once; a path nobody was given is not there.
    const get = (url) => new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", url);
      xhr.onload = () => resolve("status " + xhr.status);
      xhr.onerror = () => resolve("refused");
      xhr.send();
    });
    const again = await Promise.all([...fetched, "talvex://app/__reply/00000000000000000000000000000000"].map(get));
    const errors = await Promise.all([
      host.invokeJson("load_master_cache", JSON.stringify({ scope: 5 })).then(() => "resolved", (e) => JSON.parse(e)),
      host.invokeJson("finish_master_bootstrap", JSON.stringify({ scope: "https://nothing.test|store:1" })).then(() => "resolved", (e) => JSON.parse(e)),
    ]);
    // Two large calls at once each reach the host with their own arguments;
    // one whose arguments a page script took before the host did is refused.
    const pad = "x".repeat(300 * 1024);
    const plain = { ...request, settings: { b: 1, a: 2 } };
    const stagePage = (n) => ({ request: { ...plain, scope: scope + n, customers: [{ id: n, pad }], loadedAt: "L" + n } });
    await Promise.all([1, 2].map((n) => host.invoke("save_master_bootstrap_page", JSON.stringify(stagePage(n)))));
    const staged = await Promise.all([1, 2].map((n) =>
      host.invokeJson("load_master_bootstrap_stage", JSON.stringify({ scope: scope + n })).then((s) => s.loadedAt)));
    // Arguments cross in parts: one cut on purpose inside an astral character's pair.
    let astral;
    for (let extra = 0; !astral; extra += 1) {
      const page = { request: { ...plain, scope: scope + "3", customers: [{ id: 3, notes: "x".repeat(extra) + "😀".repeat(200 * 1024) }] } };
      const text = JSON.stringify(page);
      const c = text.charCodeAt(Math.floor(text.length / 4));
      if (c >= 0xdc00 && c <= 0xdfff) astral = { page, text };
    }
    await host.invoke("save_master_bootstrap_page", astral.text);
    await host.invoke("finish_master_bootstrap", JSON.stringify({ scope: scope + "3" }));
    const astralBack = (await host.invokeJson("load_master_cache", JSON.stringify({ scope: scope + "3" }))).customers[0];
    const astralSame = canonical(astralBack) === canonical(astral.page.request.customers[0]);
    const takeFirst = (e) => window.talvexTakeParked(JSON.parse(e.detail).parked, 0, 1);
    document.addEventListener("talvex-parked", takeFirst);
    errors.push(await host.invoke("load_master_cache", JSON.stringify({ scope, pad })).then(() => "resolved", (e) => JSON.parse(e)));
    // A write starts reading its arguments as they come: one whose arguments were taken is refused too, and writes nothing.
    errors.push(await host.invoke("save_master_bootstrap_page", JSON.stringify(stagePage(4))).then(() => "resolved", (e) => JSON.parse(e)));
    document.removeEventListener("talvex-parked", takeFirst);
    errors.push(await host.invokeJson("load_master_bootstrap_stage", JSON.stringify({ scope: scope + "4" })));
    return { badRecord, bytes: b.length, sameBytes, sameLater, sameValue: canonical(value) === expected, customers: value.customers.length, fetched: fetched.length, readHere: readHere.length, again, errors, staged, astralSame };
  })()`);
  assert.ok(result.bytes > 20 * 1024 * 1024, `reply of ${result.bytes} bytes`);
  assert.equal(result.sameBytes, true, "the text reply is byte for byte what the command returned");
  assert.equal(result.sameValue, true, "the parsed reply is the same value");
  assert.equal(result.sameLater, true, "read again after the host trimmed its freed memory, the reply is the same");
  assert.equal(result.customers, 30);
  // Each reply: the start of the object, three runs of customers (a short first one, so the page starts
  // reading at once), the rest cut once in the settings' large record.
  assert.equal(result.fetched, 12, "both replies came from the scheme, each in six parts");
  assert.equal(result.readHere, 0, "the bridge's worker read every part, not the page's thread");
  assert.deepEqual(result.again, Array(13).fill("refused"));
  for (const error of result.badRecord) assert.match(error, /^Cached master data is invalid: /, "an error reply arrives as an error");
  assert.match(result.errors[0], /invalid type/);
  assert.equal(result.errors[1], "Master-data bootstrap progress is missing.");
  assert.equal(result.errors[2], "the arguments of command load_master_cache could not be read");
  assert.equal(result.errors[3], "the arguments of command save_master_bootstrap_page could not be read");
  assert.equal(result.errors[4], null, "nothing was staged");
  assert.deepEqual(result.staged, ["L1", "L2"]);
  assert.equal(result.astralSame, true, "a character cut between two parts arrives whole");

  // A worker that never starts (here its script never arrives) holds nothing
  // up: the bridge reads the parts itself, with the same result.
  await app.send("Network.enable");
  await app.send("Network.setBlockedURLs", { urls: ["*/__bridge/part-reader.js"] });
  await reload(app);
  const alone = await app.evaluate(`(async () => {
    const host = window.talvexDesktop;
    const canonical = (v) => Array.isArray(v) ? "[" + v.map(canonical).join(",") + "]"
      : v && typeof v === "object" ? "{" + Object.keys(v).sort().map((k) => JSON.stringify(k) + ":" + canonical(v[k])).join(",") + "}"
      : JSON.stringify(v);
    const opened = [];
    const open = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
      opened.push(String(url));
      return open.apply(this, arguments);
    };
    const scope = "https://large-reply.test|store:1";
    const text = await host.invoke("load_master_cache", JSON.stringify({ scope }));
    const value = await host.invokeJson("load_master_cache", JSON.stringify({ scope }));
    XMLHttpRequest.prototype.open = open;
    return { same: canonical(value) === text, bytes: new TextEncoder().encode(text).length, readHere: opened.filter((url) => url.startsWith("/__reply/")).length };
  })()`);
  await app.send("Network.setBlockedURLs", { urls: [] });
  await app.send("Network.disable");
  await reload(app);
  assert.ok(alone.bytes > 20 * 1024 * 1024);
  assert.equal(alone.same, true, "the parts read by the page give the same reply");
  assert.equal(alone.readHere, 12, "the page read all twelve parts itself");
}

async function reload(app) {
  await app.evaluate("window.__beforeReload = true");
  await app.send("Page.reload", {});
  const deadline = Date.now() + 30_000;
  while (Date.now() < deadline) {
    const state = await app.evaluate("document.readyState + ':' + typeof window.talvexDesktop + ':' + typeof window.__beforeReload").catch(() => "");
    if (state === "complete:object:undefined") return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the page did not load again");
}

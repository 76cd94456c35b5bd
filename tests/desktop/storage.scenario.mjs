// Page storage lives in an on-disk profile and survives a restart.
export default async function (ctx) {
  const { assert } = ctx;
  await ctx.app.evaluate(`(async () => {
    localStorage.setItem("talvex.desktop.smoke.v1", "kept");
    await new Promise((resolve, reject) => {
      const open = indexedDB.open("talvex-smoke", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("kv");
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const tx = open.result.transaction("kv", "readwrite");
        tx.objectStore("kv").put("kept", "k");
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
    });
  })()`);
  const app = await ctx.restart();
  const after = await app.evaluate(`(async () => ({
    local: localStorage.getItem("talvex.desktop.smoke.v1"),
    idb: await new Promise((resolve, reject) => {
      const open = indexedDB.open("talvex-smoke", 1);
      open.onerror = () => reject(open.error);
      open.onsuccess = () => {
        const req = open.result.transaction("kv").objectStore("kv").get("k");
        req.onsuccess = () => { open.result.close(); resolve(req.result); };
        req.onerror = () => reject(req.error);
      };
    }),
  }))()`);
  assert.deepEqual(after, { local: "kept", idb: "kept" });
}

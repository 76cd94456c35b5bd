// The server's state in a file, so a restart carries on with the same day,
// registers, bills and signed-in sessions. The encoding is generic: plain
// objects, arrays, Maps, Sets and Dates at any depth, with shared references
// (a session points at its tenant and user) and cycles kept as they were.
// Whatever is added to the state later round-trips without code here.
import { closeSync, existsSync, fsyncSync, mkdirSync, openSync, readFileSync, renameSync, writeSync } from 'node:fs';
import { join } from 'node:path';

const FORMAT = 'talvex-fake-tenant-state';
const VERSION = 1;
export const STATE_FILE = 'state.json';

function isPlain(value) {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

function kindOf(value) {
  if (Array.isArray(value)) return 'array';
  if (value instanceof Map) return 'map';
  if (value instanceof Set) return 'set';
  if (value instanceof Date) return 'date';
  if (isPlain(value)) return 'object';
  return null;
}

/** [name, child] pairs, the names only for messages. */
function children(value, kind) {
  if (kind === 'array') return value.map((v, i) => [i, v]);
  if (kind === 'object') return Object.entries(value);
  if (kind === 'set') return [...value].map((v, i) => [i, v]);
  if (kind === 'map') return [...value].flatMap(([k, v]) => [[`key(${String(k)})`, k], [String(k), v]]);
  return [];
}

/** The state as JSON text. Throws, naming the place, on a value that is not data (a function, a timer). */
export function encodeState(root) {
  const seen = new Map();
  const count = (value, path) => {
    if (value === null || typeof value !== 'object') {
      if (typeof value === 'function' || typeof value === 'symbol') throw new Error(`${path} holds a ${typeof value}, which cannot be saved`);
      return;
    }
    const kind = kindOf(value);
    if (!kind) throw new Error(`${path} holds a ${value.constructor?.name ?? 'foreign object'}, which cannot be saved`);
    const n = seen.get(value) ?? 0;
    seen.set(value, n + 1);
    if (n === 0) for (const [name, child] of children(value, kind)) count(child, `${path}.${name}`);
  };
  count(root, 'state');

  const ids = new Map();
  const encode = (value) => {
    if (value === undefined) return { $undef: 1 };
    if (typeof value === 'bigint') return { $big: String(value) };
    if (typeof value === 'number' && !Number.isFinite(value)) return { $num: String(value) };
    if (value === null || typeof value !== 'object') return value;
    if (ids.has(value)) return { $ref: ids.get(value) };
    const shared = seen.get(value) > 1;
    if (shared) ids.set(value, ids.size + 1);
    const body = encodeBody(value);
    return shared ? { $id: ids.get(value), $v: body } : body;
  };
  const encodeBody = (value) => {
    switch (kindOf(value)) {
      case 'array': return value.map(encode);
      case 'map': return { $map: [...value].map(([k, v]) => [encode(k), encode(v)]) };
      case 'set': return { $set: [...value].map(encode) };
      case 'date': return { $date: value.toISOString() };
      default: {
        const out = {};
        for (const [k, v] of Object.entries(value)) out[k] = encode(v);
        // A key of the state's own that looks like a marker is wrapped, never read as one.
        return Object.keys(out).some((k) => k.startsWith('$')) ? { $obj: out } : out;
      }
    }
  };
  return JSON.stringify({ format: FORMAT, version: VERSION, state: encode(root) });
}

/** The state back from encodeState's text. */
export function decodeState(text) {
  const doc = JSON.parse(text);
  if (!doc || doc.format !== FORMAT) throw new Error('not a fake tenant state file');
  if (doc.version !== VERSION) throw new Error(`state file version ${doc.version} is not ${VERSION}`);
  const byId = new Map();
  const decode = (node) => {
    if (node === null || typeof node !== 'object') return node;
    if (Array.isArray(node)) return node.map(decode);
    if ('$ref' in node) {
      if (!byId.has(node.$ref)) throw new Error(`reference ${node.$ref} before its object`);
      return byId.get(node.$ref);
    }
    if ('$id' in node) return decodeBody(node.$v, (made) => byId.set(node.$id, made));
    return decodeBody(node, () => {});
  };
  // The container is registered before its contents, so cycles resolve.
  const decodeBody = (node, register) => {
    if (Array.isArray(node)) {
      const out = [];
      register(out);
      for (const item of node) out.push(decode(item));
      return out;
    }
    if (node === null || typeof node !== 'object') return node;
    if ('$undef' in node) return undefined;
    if ('$big' in node) return BigInt(node.$big);
    if ('$num' in node) return Number(node.$num);
    if ('$date' in node) { const d = new Date(node.$date); register(d); return d; }
    if ('$map' in node) {
      const out = new Map();
      register(out);
      for (const [k, v] of node.$map) out.set(decode(k), decode(v));
      return out;
    }
    if ('$set' in node) {
      const out = new Set();
      register(out);
      for (const v of node.$set) out.add(decode(v));
      return out;
    }
    const fields = '$obj' in node ? node.$obj : node;
    const out = {};
    register(out);
    for (const [k, v] of Object.entries(fields)) out[k] = decode(v);
    return out;
  };
  return decode(doc.state);
}

function writeDurably(path, text) {
  const fd = openSync(path, 'w', 0o600);
  try {
    writeSync(fd, text);
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
}

/**
 * The state file in a data folder: written whole to a temporary file, synced
 * and renamed over the old one, so a crash leaves the old state or the new.
 */
export function openStateStore(dir) {
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  const file = join(dir, STATE_FILE);
  let lastText = null;
  return {
    file,
    /** The saved state, or null when there is none yet. A file that cannot be read is an error, never overwritten. */
    load() {
      if (!existsSync(file)) return null;
      const text = readFileSync(file, 'utf8');
      let state;
      try {
        state = decodeState(text);
      } catch (e) {
        throw new Error(`the saved state ${file} cannot be read (${e.message}); start with --fresh to begin again`);
      }
      lastText = text;
      return state;
    },
    save(state) {
      const text = encodeState(state);
      if (text === lastText) return false;
      const temp = `${file}.${process.pid}.tmp`;
      writeDurably(temp, text);
      renameSync(temp, file);
      try {
        const fd = openSync(dir, 'r');
        try { fsyncSync(fd); } finally { closeSync(fd); }
      } catch { /* a folder that cannot be synced still has the renamed file */ }
      lastText = text;
      return true;
    },
  };
}

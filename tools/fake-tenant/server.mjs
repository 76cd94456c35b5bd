#!/usr/bin/env node
// Local tenant server for the demo and the end-to-end tests.
//   node server.mjs --demo [--port N]      seeded demo data (port 8787 by default)
//   node server.mjs --control [--port N]   also enables the test-only /__control interface
//   --data-dir DIR                         keep the state in DIR/state.json and carry on from it
//   --fresh                                with --data-dir: start over from the seed
import { pathToFileURL } from 'node:url';
import { createApp, listen } from './lib/app.mjs';
import { DEMO_ACCOUNTS } from './lib/seed.mjs';

export { DEMO_ACCOUNTS };

/**
 * Starts a server on 127.0.0.1. `port` 0 picks a free one. `control` enables /__control.
 * `seed` may be a seed object or a function returning one (used again on reset).
 * `dataDir` keeps the state in a file there across restarts (`fresh` starts over).
 */
export async function startFakeTenant({ port = 0, control = false, seed = null, autoApproveMs = 0, dataDir = null, fresh = false } = {}) {
  const app = createApp({ control, seed, autoApproveMs, dataDir, fresh });
  const server = await listen(app, port);
  const { port: actual } = server.address();
  return {
    baseUrl: `http://127.0.0.1:${actual}`,
    port: actual,
    get state() { return app.state; },
    get log() { return app.log; },
    app,
    close() {
      app.save();
      for (const res of app.hanging) res.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

function parseArgs(argv) {
  const args = { demo: false, control: false, port: 8787, autoApproveMs: null, dataDir: null, fresh: false };
  for (let i = 0; i < argv.length; i += 1) {
    const a = argv[i];
    if (a === '--demo') args.demo = true;
    else if (a === '--control') args.control = true;
    else if (a === '--port') args.port = Number(argv[++i]);
    else if (a.startsWith('--port=')) args.port = Number(a.slice(7));
    else if (a === '--auto-approve-ms') args.autoApproveMs = Number(argv[++i]);
    else if (a === '--data-dir') args.dataDir = argv[++i] || '';
    else if (a.startsWith('--data-dir=')) args.dataDir = a.slice(11);
    else if (a === '--fresh') args.fresh = true;
    else throw new Error(`Unknown option ${a}`);
  }
  if (!Number.isInteger(args.port) || args.port < 0 || args.port > 65535) throw new Error('--port needs a number from 0 to 65535');
  if (args.dataDir === '') throw new Error('--data-dir needs a folder');
  if (args.fresh && !args.dataDir) throw new Error('--fresh needs --data-dir');
  return args;
}

async function main() {
  let args;
  try { args = parseArgs(process.argv.slice(2)); } catch (e) {
    console.error(`fake-tenant: ${e.message}`);
    process.exit(2);
  }
  // The demo approves new registers by itself after a short wait; tests approve through /__control.
  const autoApproveMs = args.autoApproveMs ?? (args.control ? 0 : 8000);
  let server;
  try {
    server = await startFakeTenant({ port: args.port, control: args.control && !args.demo, autoApproveMs, dataDir: args.dataDir, fresh: args.fresh });
  } catch (e) {
    console.error(`fake-tenant: ${e.message}`);
    process.exit(1);
  }
  const main = DEMO_ACCOUNTS[0];
  console.log(`FAKE_TENANT_READY ${JSON.stringify({ baseUrl: server.baseUrl, email: main.email, password: main.password, accounts: DEMO_ACCOUNTS })}`);
  if (args.demo) {
    console.log(`Demo tenant server at ${server.baseUrl}`);
    console.log(`  Pharmacy: sign in with ${DEMO_ACCOUNTS[0].email} / ${DEMO_ACCOUNTS[0].password}`);
    console.log(`  Music store (serial numbers): ${DEMO_ACCOUNTS[1].email} / ${DEMO_ACCOUNTS[1].password}`);
    console.log(`  A new register is approved automatically after ${Math.round(autoApproveMs / 1000)} s.`);
  }
  if (args.control && args.demo) console.log('Control interface stays off with --demo.');
  if (server.app.stateFile) console.log(`  State kept in ${server.app.stateFile}${args.fresh ? ' (started fresh)' : ''}; --fresh starts over.`);
  const stop = () => { server.close().then(() => process.exit(0)); };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  main().catch((e) => { console.error('fake-tenant: failed to start', e); process.exit(1); });
}

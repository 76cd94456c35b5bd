import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { boot, sale, signIn } from './helpers.mjs';

let ctx;
let dir;
before(async () => {
  ctx = await boot();
  dir = mkdtempSync(join(tmpdir(), 'fake-tenant-docs-'));
});
after(async () => {
  await ctx.server.close();
  rmSync(dir, { recursive: true, force: true });
});

async function fetchDoc(path, token) {
  const res = await fetch(ctx.server.baseUrl + path, { headers: token ? { Authorization: `Bearer ${token}` } : {} });
  return { status: res.status, type: res.headers.get('content-type') || '', disposition: res.headers.get('content-disposition'), body: Buffer.from(await res.arrayBuffer()) };
}

function pdfText(body, name) {
  const file = join(dir, name);
  writeFileSync(file, body);
  return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
}

test('the print and PDF documents an invoice hands out answer at every address, with ₹ and the tenant time', async () => {
  const { call } = ctx;
  const { token } = await signIn(call, { deviceId: 'docs-device' });
  // 09:59 UTC is 03:29 PM in the tenant's Asia/Kolkata.
  const posted = await call('POST', '/desktop/sales/sync', { token, body: { sales: [sale('docs-ref-1', { completed_at: '2025-04-01T09:59:00.000Z' })] } });
  const { sale_id: id, invoice_no: number } = posted.json.result.synced[0];
  const invoice = (await call('GET', `/desktop/invoices/${id}`, { token })).json.invoice;
  assert.equal(invoice.posted_at_label, '01 Apr 2025, 03:29 PM');

  const printPath = invoice.print_path;
  for (const path of [printPath, `/dashboard${printPath}`, `/desktop/invoices/${id}/print`]) {
    const doc = await fetchDoc(path, token);
    assert.equal(doc.status, 200, path);
    assert.match(doc.type, /^text\/html/);
    const page = doc.body.toString('utf8');
    assert.ok(page.includes(`Invoice ${number} - 01 Apr 2025, 03:29 PM`), path);
    assert.ok(page.includes('₹60.00'), path);
  }
  for (const path of [invoice.pdf_path, `/dashboard${invoice.pdf_path}`, `/desktop/invoices/${id}/pdf`]) {
    const doc = await fetchDoc(path, token);
    assert.equal(doc.status, 200, path);
    assert.equal(doc.type, 'application/pdf');
    assert.match(doc.disposition, new RegExp(`filename="${number.replaceAll('/', '-')}.pdf"`));
    const text = pdfText(doc.body, 'invoice.pdf');
    assert.ok(text.includes(`Invoice ${number} - 01 Apr 2025, 03:29 PM`), text);
    assert.match(text, /Paracetamol 650mg\s+2\s+₹30\.00\s+₹60\.00/);
    assert.match(text, /CGST\s+₹3\.21/);
    assert.match(text, /Total\s+₹60\.00/);
  }
  // A document is the tenant's data: no token, no document.
  assert.equal((await fetchDoc(printPath)).status, 401);
  assert.equal((await fetchDoc(`/sales/999999/invoice/pdf`, token)).status, 404);

  const returned = await call('POST', `/desktop/invoices/${id}/sales-return`, {
    token, body: { intent: 'return', return_date: '2025-04-02', reason: 'Wrong strength', items: [{ sale_item_id: invoice.items[0].id, quantity: 1 }] },
  });
  const record = returned.json.sales_return;
  const text = pdfText((await fetchDoc(record.pdf_path, token)).body, 'return.pdf');
  assert.ok(text.includes(`Sales Return ${record.return_no} for ${number}`), text);
  assert.match(text, /Refund Total\s+₹30\.00/);
  assert.equal((await fetchDoc(record.print_path, token)).status, 200);
});

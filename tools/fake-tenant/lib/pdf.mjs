// A small PDF writer for the server's invoice and return documents: lines of
// text in columns on A4 pages, set in DejaVu Sans (embedded, so the rupee sign
// prints and copies as itself). Without that font on the machine it falls
// back to Helvetica and writes "Rs." for the rupee sign.
import { readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const FONT_FILE = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const PAGE = { width: 595.28, height: 841.89, margin: 40 };

// TrueType tables the writer needs: metrics and the Unicode to glyph map.
function parseTrueType(data) {
  const tables = {};
  const count = data.readUInt16BE(4);
  for (let i = 0; i < count; i += 1) {
    const at = 12 + i * 16;
    tables[data.toString('latin1', at, at + 4)] = data.readUInt32BE(at + 8);
  }
  for (const tag of ['head', 'hhea', 'hmtx', 'cmap']) if (tables[tag] === undefined) throw new Error(`no ${tag} table`);
  const head = tables.head;
  const hhea = tables.hhea;
  const unitsPerEm = data.readUInt16BE(head + 18);
  const bbox = [36, 38, 40, 42].map((o) => data.readInt16BE(head + o));
  const ascent = data.readInt16BE(hhea + 4);
  const descent = data.readInt16BE(hhea + 6);
  const metrics = data.readUInt16BE(hhea + 34);
  const advance = (gid) => data.readUInt16BE(tables.hmtx + 4 * Math.min(gid, metrics - 1));

  let sub = -1;
  const cmap = tables.cmap;
  for (let i = 0; i < data.readUInt16BE(cmap + 2); i += 1) {
    const at = cmap + 4 + i * 8;
    const offset = cmap + data.readUInt32BE(at + 4);
    if (data.readUInt16BE(at) === 3 && data.readUInt16BE(at + 2) === 1 && data.readUInt16BE(offset) === 4) sub = offset;
  }
  if (sub < 0) throw new Error('no Unicode BMP cmap');
  const segments = data.readUInt16BE(sub + 6) / 2;
  const ends = sub + 14;
  const starts = ends + segments * 2 + 2;
  const deltas = starts + segments * 2;
  const ranges = deltas + segments * 2;
  const glyphOf = (code) => {
    for (let i = 0; i < segments; i += 1) {
      if (data.readUInt16BE(ends + i * 2) < code) continue;
      const start = data.readUInt16BE(starts + i * 2);
      if (start > code) return 0;
      const delta = data.readInt16BE(deltas + i * 2);
      const range = data.readUInt16BE(ranges + i * 2);
      if (range === 0) return (code + delta) & 0xffff;
      const g = data.readUInt16BE(ranges + i * 2 + range + 2 * (code - start));
      return g === 0 ? 0 : (g + delta) & 0xffff;
    }
    return 0;
  };
  const scale = (v) => Math.round((v * 1000) / unitsPerEm);
  return { data, glyphOf, width: (gid) => scale(advance(gid)), bbox: bbox.map(scale), ascent: scale(ascent), descent: scale(descent) };
}

let embedded;
function embeddedFont() {
  if (embedded === undefined) {
    try {
      embedded = parseTrueType(readFileSync(FONT_FILE));
    } catch {
      embedded = null;
    }
  }
  return embedded;
}

// Helvetica's widths for the printable ASCII range, for right-aligned text in the fallback.
const HELVETICA = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556, 556, 556,
  278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667,
  944, 667, 667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556, 556, 556, 333, 500,
  278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584];

/** Text set in one font: the bytes of a string operand and the width in points. */
function typesetter(font) {
  const used = new Map();
  if (!font) {
    const ascii = (s) => String(s).replaceAll('₹', 'Rs.').replace(/[^\x20-\x7e]/g, '?');
    return {
      used,
      operand: (s) => `(${ascii(s).replace(/([\\()])/g, '\\$1')})`,
      width: (s, size) => [...ascii(s)].reduce((w, c) => w + HELVETICA[c.charCodeAt(0) - 32], 0) * size / 1000,
    };
  }
  const glyphs = (s) => [...String(s)].map((c) => {
    const code = c.codePointAt(0);
    const gid = code <= 0xffff ? font.glyphOf(code) : 0;
    if (gid) used.set(gid, code);
    return gid;
  });
  return {
    used,
    operand: (s) => `<${glyphs(s).map((g) => g.toString(16).padStart(4, '0')).join('')}>`,
    width: (s, size) => glyphs(s).reduce((w, g) => w + font.width(g), 0) * size / 1000,
  };
}

function toUnicodeMap(used) {
  const hex = (n, len) => n.toString(16).padStart(len, '0');
  const entries = [...used].sort((a, b) => a[0] - b[0]);
  const chunks = [];
  for (let i = 0; i < entries.length; i += 100) {
    const part = entries.slice(i, i + 100);
    chunks.push(`${part.length} beginbfchar\n${part.map(([g, c]) => `<${hex(g, 4)}> <${hex(c, 4)}>`).join('\n')}\nendbfchar`);
  }
  return `/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n`
    + `/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n${chunks.join('\n')}\n`
    + 'endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend';
}

/**
 * A PDF of rows flowing down A4 pages. A row is `{ cells: [{ text, x, align, size }], gap }`
 * (x in points from the left margin; align "right" ends the text at x), or `{ rule: true }`.
 */
export function documentPdf(rows) {
  const font = embeddedFont();
  const type = typesetter(font);
  const pages = [];
  let ops = [];
  let y = PAGE.height - PAGE.margin;
  const newPage = () => {
    if (ops.length) pages.push(ops.join('\n'));
    ops = [];
    y = PAGE.height - PAGE.margin;
  };
  for (const row of rows) {
    const size = row.rule ? 0 : Math.max(...row.cells.map((c) => c.size ?? 10));
    const step = row.rule ? 8 : size * 1.45 + (row.gap ?? 0);
    if (y - step < PAGE.margin) newPage();
    y -= step;
    if (row.rule) {
      ops.push(`0.6 w ${PAGE.margin} ${(y + 4).toFixed(2)} m ${(PAGE.width - PAGE.margin).toFixed(2)} ${(y + 4).toFixed(2)} l S`);
      continue;
    }
    for (const cell of row.cells) {
      const text = String(cell.text ?? '');
      if (!text) continue;
      const cellSize = cell.size ?? 10;
      const left = PAGE.margin + (cell.x ?? 0) - (cell.align === 'right' ? type.width(text, cellSize) : 0);
      ops.push(`BT /F1 ${cellSize} Tf ${left.toFixed(2)} ${y.toFixed(2)} Td ${type.operand(text)} Tj ET`);
    }
  }
  newPage();
  if (pages.length === 0) pages.push('');

  const objects = [];
  const add = (body) => objects.push(body);
  const stream = (dict, content, deflate = true) => {
    const bytes = Buffer.isBuffer(content) ? content : Buffer.from(content, 'latin1');
    const data = deflate ? deflateSync(bytes) : bytes;
    return [`<< ${dict} /Length ${data.length}${deflate ? ' /Filter /FlateDecode' : ''} >>\nstream\n`, data, '\nendstream'];
  };
  const catalog = add(null);
  const pagesRef = add(null);
  const pageRefs = pages.map((content) => {
    const contents = add(stream('', content));
    return [add(null), contents];
  });
  let fontRef;
  if (font) {
    const file = add(stream(`/Length1 ${font.data.length}`, font.data));
    const descriptor = add(`<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [${font.bbox.join(' ')}] /ItalicAngle 0 `
      + `/Ascent ${font.ascent} /Descent ${font.descent} /CapHeight ${font.ascent} /StemV 80 /FontFile2 ${file} 0 R >>`);
    const widths = [...type.used.keys()].sort((a, b) => a - b).map((g) => `${g} [${font.width(g)}]`).join(' ');
    const cid = add(`<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> `
      + `/FontDescriptor ${descriptor} 0 R /DW 600 /W [${widths}] /CIDToGIDMap /Identity >>`);
    const unicode = add(stream('', toUnicodeMap(type.used)));
    fontRef = add(`<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [${cid} 0 R] /ToUnicode ${unicode} 0 R >>`);
  } else {
    fontRef = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pagesRef} 0 R >>`;
  objects[pagesRef - 1] = `<< /Type /Pages /Kids [${pageRefs.map(([p]) => `${p} 0 R`).join(' ')}] /Count ${pageRefs.length} >>`;
  for (const [page, contents] of pageRefs) {
    objects[page - 1] = `<< /Type /Page /Parent ${pagesRef} 0 R /MediaBox [0 0 ${PAGE.width} ${PAGE.height}] `
      + `/Resources << /Font << /F1 ${fontRef} 0 R >> >> /Contents ${contents} 0 R >>`;
  }

  const parts = [Buffer.from('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  let size = parts[0].length;
  const offsets = [];
  objects.forEach((obj, i) => {
    offsets.push(size);
    const pieces = [`${i + 1} 0 obj\n`, ...(Array.isArray(obj) ? obj : [obj]), '\nendobj\n'];
    for (const piece of pieces) {
      const buf = Buffer.isBuffer(piece) ? piece : Buffer.from(piece, 'latin1');
      parts.push(buf);
      size += buf.length;
    }
  });
  const xref = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`
    + `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${size}\n%%EOF\n`;
  parts.push(Buffer.from(xref, 'latin1'));
  return Buffer.concat(parts);
}

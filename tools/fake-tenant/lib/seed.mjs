// Demo data: a pharmacy tenant with two stores (and one closed store) and a
// musical-instruments tenant whose products are sold by serial number.
// Dates are relative to today so expiry and warranty stay meaningful.
import { dayOffset, isoDaysAgo, financialYear } from './util.mjs';

export const DEMO_ACCOUNTS = [
  { tenant: 'pharmacy', email: 'demo@pharmacy.test', password: 'demo-pass-123' },
  { tenant: 'music', email: 'demo@music.test', password: 'demo-pass-123' },
];

const pharmacySettings = {
  timezone: 'Asia/Kolkata',
  cash_sessions_enabled: true,
  cash_session_daily_close_required: true,
  customer_phone_digits: 10,
  pos_discount_mode: 'both',
  pos_max_discount_percent: 20,
  pos_prices_include_gst: true,
  loyalty_enabled: true,
  loyalty_earn_amount_per_point: 100,
  loyalty_redeem_value_per_point: 1,
  loyalty_minimum_bill_amount: 200,
  loyalty_max_redeem_per_bill: 100,
  pos_cash_shortcut: 'F2',
  pos_card_shortcut: 'F3',
  pos_upi_shortcut: 'F4',
  pos_credit_shortcut: 'F6',
  pos_payment_entry_shortcut: 'ENTER',
  pos_product_search_shortcut: 'F1',
  pos_customer_shortcut: 'F7',
  pos_new_bill_shortcut: 'ALT+N',
  allow_selling_price_override_mrp: false,
  // The invoice print settings as the tenant keeps them: template, content switches, appearance, logos.
  invoice_template: {
    key: 'a5', label: 'A5 classic', is_thermal: false, page_size: 'A5', width_mm: 148, height_mm: 210,
    sheet_width: '148mm', shows_customer_info: true,
  },
  invoice_content: {
    store_address: true, store_phone: true, customer_info: true, patient_name: true, doctor_name: true, payment_mode: true,
    item_batch: true, item_expiry: true, item_gst: true, totals_breakup: true, payment_notes: true,
  },
  invoice_appearance: {
    footer_note_enabled: true, footer_note_text: 'Goods once sold will not be taken back',
    footer_wish_enabled: true, footer_wish_text: '*** Get Well Soon ***', show_rate_without_tax: false,
    margin_top_mm: 8, margin_right_mm: 8, margin_bottom_mm: 8, margin_left_mm: 8,
  },
  invoice_branding: { left_logo_src: null, left_logo_url: null, right_logo_src: null, right_logo_url: null },
};

const musicSettings = {
  ...pharmacySettings,
  cash_sessions_enabled: false,
  customer_phone_digits: 10,
  pos_discount_mode: 'overall_only',
  pos_max_discount_percent: 10,
  loyalty_enabled: false,
  invoice_template: {
    key: 'thermal_3_with_customer', label: '80 mm roll with customer info', is_thermal: true, page_size: '80mm',
    width_mm: 80, height_mm: null, sheet_width: '80mm', shows_customer_info: true,
  },
  invoice_content: {
    ...pharmacySettings.invoice_content, patient_name: false, doctor_name: false, item_batch: false, item_expiry: false,
  },
  invoice_appearance: {
    ...pharmacySettings.invoice_appearance, footer_wish_text: 'Thank you for your purchase', show_rate_without_tax: true,
    margin_top_mm: 4, margin_right_mm: 4, margin_bottom_mm: 4, margin_left_mm: 4,
  },
};

function batch(id, batchNo, expiryOffsetDays, qty, mrp, selling, packQty, gst, purchase, receivedDaysAgo = 60) {
  return {
    id, batch_no: batchNo,
    expiry_date: expiryOffsetDays === null ? '' : dayOffset(expiryOffsetDays),
    received_at: isoDaysAgo(receivedDaysAgo),
    available_qty: qty, mrp, selling_price: selling, pack_qty: packQty,
    gst_percent: gst, purchase_price: purchase,
  };
}

function medicine(id, sku, name, generic, composition, opts) {
  return {
    id, sku, name, generic_name: generic, composition,
    rx_required: Boolean(opts.rx), gst_rate: opts.gst ?? 12, rack_no: opts.rack ?? '',
    pack_qty: opts.pack ?? 1, is_loose: Boolean(opts.loose), unit_label: opts.unit ?? 'Strip',
    stock_tracking_mode: 'batch_expiry', batches: opts.batches,
  };
}

function pharmacyCatalog(storeId) {
  const base = storeId === 1 ? 1000 : 2000;
  const inv = storeId === 1 ? 5000 : 6000;
  const qtyScale = storeId === 1 ? 1 : 0.5;
  const q = (n) => Math.round(n * qtyScale);
  return [
    medicine(base + 1, 'PCM-650', 'Paracetamol 650mg', 'Paracetamol', 'Paracetamol 650mg', {
      pack: 10, unit: 'Strip', rack: 'A1', gst: 12,
      batches: [
        batch(inv + 1, 'PCM2301', -20, q(40), 32, 30, 10, 12, 18, 300), // expired
        batch(inv + 2, 'PCM2402', 45, q(250), 32, 30, 10, 12, 19, 40),
        batch(inv + 3, 'PCM2405', 400, q(500), 34, 32, 10, 12, 20, 10),
      ],
    }),
    medicine(base + 2, 'AMX-500', 'Amoxicillin 500mg', 'Amoxicillin', 'Amoxicillin Trihydrate 500mg', {
      rx: true, pack: 10, unit: 'Strip', rack: 'B2', gst: 12,
      batches: [batch(inv + 4, 'AMX2311', 200, q(120), 110, 105, 10, 12, 70)],
    }),
    medicine(base + 3, 'AZI-500', 'Azithromycin 500mg', 'Azithromycin', 'Azithromycin 500mg', {
      rx: true, pack: 3, unit: 'Strip', rack: 'B3', gst: 12,
      batches: [batch(inv + 5, 'AZ2404', 25, q(30), 120, 118, 3, 12, 80)],
    }),
    medicine(base + 4, 'ORS-200', 'ORS Sachet Orange', 'Oral Rehydration Salts', 'Sodium chloride, Glucose', {
      loose: true, pack: 1, unit: 'Sachet', rack: 'C1', gst: 5,
      batches: [batch(inv + 6, 'ORS24A', 300, q(80), 22, 21, 1, 5, 12)],
    }),
    medicine(base + 5, 'CTZ-10', 'Cetirizine 10mg', 'Cetirizine', 'Cetirizine Hydrochloride 10mg', {
      loose: true, pack: 10, unit: 'Tablet', rack: 'A4', gst: 12,
      batches: [
        batch(inv + 7, 'CTZ2402', 90, q(95), 2.5, 2.2, 10, 12, 1.1),
        batch(inv + 8, 'CTZ2409', 500, q(300), 2.5, 2.3, 10, 12, 1.2),
      ],
    }),
    medicine(base + 6, 'INS-GL', 'Insulin Glargine 100IU', 'Insulin Glargine', 'Insulin Glargine 100IU/ml', {
      rx: true, pack: 1, unit: 'Vial', rack: 'FRIDGE', gst: 5,
      batches: [batch(inv + 9, 'ING2405', 150, q(12), 780, 760, 1, 5, 600)],
    }),
    medicine(base + 7, 'BND-STR', 'Adhesive Bandage Strips', '', '', {
      pack: 100, unit: 'Box', rack: 'D1', gst: 18,
      batches: [batch(inv + 10, 'BND-NOEXP', null, q(1000), 250, 240, 100, 18, 150)],
    }),
    // Two batches at one price and MRP: a quantity above the first batch's stock splits by FIFO.
    medicine(base + 8, 'PAN-40', 'Pantoprazole 40mg', 'Pantoprazole', 'Pantoprazole Sodium 40mg', {
      pack: 15, unit: 'Strip', rack: 'B5', gst: 12,
      batches: [
        batch(inv + 11, 'PAN2404', 75, q(90), 180, 165, 15, 12, 110, 120),
        batch(inv + 12, 'PAN2411', 330, q(600), 180, 165, 15, 12, 112, 20),
      ],
    }),
  ];
}

function attr(id, kind, name, slug, dataType, unit, allowed, required) {
  return {
    id, kind, name, slug, data_type: dataType, unit, allowed_values: allowed,
    is_required: required, is_filterable: true, is_comparable: kind === 'technical',
  };
}

function serialUnit(id, inventoryId, serial, acquiredDaysAgo, warrantyMonths) {
  const starts = dayOffset(-acquiredDaysAgo);
  return {
    id, inventory_id: inventoryId, serial_number: serial,
    normalized_serial: serial.replace(/[^A-Za-z0-9]/g, '').toUpperCase(),
    status: 'available', acquired_at: isoDaysAgo(acquiredDaysAgo),
    warranty_starts_at: starts, warranty_expires_at: dayOffset(warrantyMonths * 30 - acquiredDaysAgo),
  };
}

function instrument(id, sku, name, model, inventoryId, price, mrp, units, extra = {}) {
  return {
    id, sku, name, generic_name: '', composition: '', rx_required: false, gst_rate: 18,
    rack_no: extra.rack ?? 'SHOWROOM', pack_qty: 1, is_loose: false, unit_label: 'Piece',
    stock_tracking_mode: 'serial',
    musical: {
      barcode: extra.barcode ?? `89000${id}`, hsn: '9207', warranty_months: extra.warranty ?? 12,
      model,
      attributes: [
        attr(1, 'technical', 'Body Wood', 'body-wood', 'text', '', [], false),
        attr(2, 'technical', 'Scale Length', 'scale-length', 'number', 'mm', [], false),
        attr(3, 'variant', 'Colour', 'colour', 'select', '', ['Sunburst', 'Black', 'Natural'], true),
      ],
      specifications: extra.specs ?? [],
      variants: extra.variants ?? [],
      available_serial_units: units,
    },
    batches: [{
      id: inventoryId, batch_no: `LOT-${id}`, expiry_date: '', received_at: isoDaysAgo(90),
      available_qty: units.length, mrp, selling_price: price, pack_qty: 1, gst_percent: 18,
      purchase_price: Math.round(price * 0.7),
    }],
  };
}

function musicCatalog() {
  const guitars = { id: 11, parent_id: null, name: 'Guitars', slug: 'guitars' };
  const keys = { id: 12, parent_id: null, name: 'Keyboards', slug: 'keyboards' };
  const acoustic = { id: 13, parent_id: 11, name: 'Acoustic Guitars', slug: 'acoustic-guitars' };
  return [
    instrument(3001, 'GTR-STR-SB', 'Electric Guitar ST Sunburst',
      { id: 501, name: 'ST Classic', model_code: 'ST-CL-01', category: guitars, brand: { id: 21, name: 'Fenwick', slug: 'fenwick' } },
      7001, 45000, 48000,
      [serialUnit(9001, 7001, 'FW-ST-0001', 120, 12), serialUnit(9002, 7001, 'FW-ST-0002', 60, 12), serialUnit(9003, 7001, 'FW-ST-0003', 10, 12)],
      { specs: [{ definition_id: 1, name: 'Body Wood', slug: 'body-wood', unit: '', value: 'Alder' }, { definition_id: 2, name: 'Scale Length', slug: 'scale-length', unit: 'mm', value: '648' }],
        variants: [{ definition_id: 3, name: 'Colour', slug: 'colour', value: 'Sunburst' }] }),
    instrument(3002, 'GTR-AC-NAT', 'Acoustic Guitar Dreadnought',
      { id: 502, name: 'Dread 10', model_code: 'DR-10', category: acoustic, brand: null },
      7002, 12500, 13999,
      [serialUnit(9011, 7002, 'DR10-A-771', 400, 12), serialUnit(9012, 7002, 'DR10-A-772', 30, 12)],
      { warranty: 12, specs: [{ definition_id: 1, name: 'Body Wood', slug: 'body-wood', value: 'Spruce' }],
        variants: [{ definition_id: 3, name: 'Colour', slug: 'colour', value: 'Natural' }] }),
    instrument(3003, 'KB-61', 'Portable Keyboard 61 Keys',
      { id: 503, name: 'Arranger 61', model_code: 'AR-61', category: keys, brand: { id: 22, name: 'Keytone', slug: 'keytone' } },
      7003, 18900, 21000,
      [serialUnit(9021, 7003, 'KT61-2024-0042', 200, 24)],
      { warranty: 24 }),
    // Several units of one model, each with its own serial and warranty.
    instrument(3005, 'UKE-SOP', 'Soprano Ukulele Mahogany',
      { id: 504, name: 'Soprano 21', model_code: 'UK-21', category: guitars, brand: { id: 21, name: 'Fenwick', slug: 'fenwick' } },
      7005, 3200, 3499,
      [serialUnit(9031, 7005, 'FW-UK-2101', 150, 12), serialUnit(9032, 7005, 'FW-UK-2102', 90, 12), serialUnit(9033, 7005, 'FW-UK-2103', 45, 12),
        serialUnit(9034, 7005, 'FW-UK-2104', 20, 12), serialUnit(9035, 7005, 'FW-UK-2105', 5, 12)],
      { warranty: 12, specs: [{ definition_id: 1, name: 'Body Wood', slug: 'body-wood', unit: '', value: 'Mahogany' }],
        variants: [{ definition_id: 3, name: 'Colour', slug: 'colour', value: 'Natural' }] }),
    // Sold out: no units left, kept to show an empty serial list.
    instrument(3004, 'GTR-STR-BK', 'Electric Guitar ST Black',
      { id: 501, name: 'ST Classic', model_code: 'ST-CL-01', category: guitars, brand: { id: 21, name: 'Fenwick', slug: 'fenwick' } },
      7004, 45000, 48000, []),
  ];
}

function customers(prefix, startId, count) {
  const names = ['Walk-in Customer', 'Anita Sharma', 'Rahul Verma', 'Priya Nair', 'Mohammed Iqbal', 'Sunita Rao', 'Vikram Singh', 'Lakshmi Iyer'];
  const list = [];
  for (let i = 0; i < count; i += 1) {
    const id = startId + i;
    list.push({
      id, customer_code: i === 0 ? '' : `${prefix}${String(i).padStart(4, '0')}`,
      name: names[i % names.length] + (i >= names.length ? ` ${Math.floor(i / names.length) + 1}` : ''),
      phone: i === 0 ? '' : `98${String(76500000 + id).slice(-8)}`,
      email: i % 3 === 1 ? `customer${id}@example.test` : null,
      gst_no: i === 4 ? '27AABCU9603R1ZM' : null,
      state: i === 4 ? '27' : '29', loyalty_points_balance: i === 0 ? null : (i * 37) % 400,
      address: i === 0 ? '' : `${10 + i}, MG Road, Bengaluru`, is_default: i === 0,
    });
  }
  return list;
}

function doctors() {
  return [
    { id: 401, name: 'Dr. Meera Kulkarni', phone: '9845012345', address: 'City Clinic', specialty: 'General Physician', is_default: true },
    { id: 402, name: 'Dr. Arjun Menon', phone: '9845098765', address: 'Apollo Road', specialty: 'Paediatrics', is_default: false },
    { id: 403, name: 'Dr. Fatima Sheikh', phone: '', address: '', specialty: '', is_default: false },
  ];
}

const fullPermissions = { customers_create: true, doctors_create: true, sales_delete: true, sales_void: true };

function register(id, storeId, name, prefix, next, extra = {}) {
  return {
    id, store_id: storeId, name, status: 'active', device_id: '', invoice_prefix: prefix,
    invoice_next_number: next, offline_billing_allowed: true, maximum_offline_duration_days: 3, ...extra,
  };
}

export function buildDemoSeed() {
  const fy = financialYear();
  return {
    financial_year: fy,
    tenants: [
      {
        key: 'pharmacy', domain: 'sunrise.talvex.test', industry_type: 'pharmacy', suspended: false,
        settings: pharmacySettings,
        users: [{ id: 11, name: 'Asha Pillai', ...DEMO_ACCOUNTS[0], store_ids: [1, 2, 9], last_store_id: 1, permissions: fullPermissions }],
        stores: [
          { id: 1, name: 'Sunrise Pharmacy - Indiranagar', code: 'SRP-IND', active: true, state: '29', gst_no: '29AAACS1234F1Z5', address: '100 Feet Road, Indiranagar, Bengaluru', phone: '08041234567', email: 'indiranagar@sunrise.test', drug_license_no_1: 'KA-B-20-123456', drug_license_no_2: 'KA-B-21-123457', invoice_series: 'SRP' },
          { id: 2, name: 'Sunrise Pharmacy - Koramangala', code: '', active: true, state: '29', gst_no: '29AAACS1234F2Z4', address: '80 Feet Road, Koramangala, Bengaluru', phone: '08049876543', email: 'koramangala@sunrise.test', drug_license_no_1: 'KA-B-20-654321', drug_license_no_2: '', invoice_series: 'SRK' },
          { id: 9, name: 'Sunrise Pharmacy - Old Market (closed)', code: 'SRP-OLD', active: false, state: '29', gst_no: '', address: '', phone: '', email: '', drug_license_no_1: '', drug_license_no_2: '', invoice_series: 'OLD' },
        ],
        registers: [
          register(101, 1, 'Counter 1', 'IND1', 1),
          register(102, 1, 'Counter 2', 'IND2', 1, { maximum_offline_duration_days: 1 }),
          register(201, 2, 'Front Desk', '', 1, { offline_billing_allowed: false }),
        ],
        customers: customers('SRC', 301, 8),
        doctors: doctors(),
        catalogs: { 1: pharmacyCatalog(1), 2: pharmacyCatalog(2) },
      },
      {
        key: 'music', domain: 'octave.talvex.test', industry_type: 'musical_instruments', suspended: false,
        settings: musicSettings,
        users: [{ id: 21, name: 'Rohan Dsouza', ...DEMO_ACCOUNTS[1], store_ids: [3], last_store_id: 3, permissions: { ...fullPermissions, sales_delete: false } }],
        stores: [
          { id: 3, name: 'Octave Music House', code: 'OMH', active: true, state: '27', gst_no: '27AAFCO1234K1Z2', address: 'Linking Road, Bandra, Mumbai', phone: '02226401234', email: 'bandra@octave.test', drug_license_no_1: '', drug_license_no_2: '', invoice_series: 'OMH' },
        ],
        registers: [register(301, 3, 'Showroom Till', 'OMH', 1)],
        customers: customers('OMC', 801, 4).map((c) => ({ ...c, state: '27' })),
        doctors: [],
        catalogs: { 3: musicCatalog() },
      },
    ],
  };
}

export const DENOMINATIONS = [2000, 500, 200, 100, 50, 20, 10, 5, 2, 1];

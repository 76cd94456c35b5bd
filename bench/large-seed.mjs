// A pharmacy tenant with a large catalog for the benchmarks: the demo seed
// with store 1's catalog, customers and doctors replaced.
import { buildDemoSeed } from "../tools/fake-tenant/lib/seed.mjs";

export function largeSeed({ products = 100_000, customers = 20_000, doctors = 2_000 } = {}) {
  const seed = buildDemoSeed();
  const t = seed.tenants[0];
  t.customers = Array.from({ length: customers }, (_, i) => ({
    id: 10_000 + i, customer_code: `C${i}`, name: `Customer ${i}`, phone: `98${String(i).padStart(8, "0")}`,
    email: i % 3 ? null : `c${i}@example.test`, gst_no: null, state: "29", loyalty_points_balance: i % 500,
    address: `${i} Main Road, Bengaluru`, is_default: i === 0,
  }));
  t.doctors = Array.from({ length: doctors }, (_, i) => ({
    id: 50_000 + i, name: `Dr. Doctor ${i}`, phone: "", address: "Clinic", specialty: i % 2 ? "General" : "", is_default: i === 0,
  }));
  t.catalogs[1] = Array.from({ length: products }, (_, i) => ({
    id: 100_000 + i, sku: `SKU-${i}`, name: `Product ${i} 500mg`, generic_name: `Generic ${i % 3000}`,
    composition: `Composition ${i % 700}`, rx_required: i % 7 === 0, gst_rate: 12, rack_no: `R${i % 90}`,
    pack_qty: 10, is_loose: i % 11 === 0, unit_label: "Strip", stock_tracking_mode: "batch_expiry",
    batches: [0, 1].map((k) => ({
      id: 1_000_000 + i * 2 + k, batch_no: `B${i}-${k}`, expiry_date: k ? "2027-06-30" : "2026-12-31",
      received_at: "2025-01-01", available_qty: 120 + k, mrp: 32, selling_price: 30, pack_qty: 10, gst_percent: 12, purchase_price: 20,
    })),
  }));
  return seed;
}

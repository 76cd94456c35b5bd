// Cash-drawer sessions as the tenant server sends them (snake_case, rupees).

export type CashSessionStatus = "open" | "closed";

export interface CashSessionMetrics {
  total_sales?: number;
  invoice_count?: number;
  cash_sales?: number;
  cash_in?: number;
  cash_out?: number;
  expected_cash?: number;
}

export interface CashMovement {
  type: "in" | "out";
  amount: number;
  note: string | null;
  created_at: string | null;
}

export interface OnlineTotals {
  card: number;
  upi: number;
}

/** Counts by denomination; keys are the value as decimal text ("500"). */
export type Denominations = Record<string, number>;

export interface CashSession {
  id: number;
  session_no: string;
  session_date: string;
  status: CashSessionStatus | string;
  user_name: string | null;
  opened_at: string | null;
  closed_at: string | null;
  opening_cash: number;
  counted_closing_cash: number | null;
  discrepancy_amount: number | null;
  online_totals: OnlineTotals | null;
  closing_denominations: Denominations | null;
  metrics: CashSessionMetrics | null;
  payment_summary: Array<{ label: string; amount: number }>;
  movements: CashMovement[];
}

export interface CashSessionList {
  current: CashSession | null;
  sessions: CashSession[];
  /** Note and coin values counted at closing, in display order. */
  denominations: number[];
}

export interface CashSessionPage<T> {
  items: T[];
  page: number;
  has_more: boolean;
}

export interface CashSessionInvoiceItem {
  invoice_no: string;
  posted_at: string | null;
  customer_name: string;
  payment_mode: string;
  paid_amount: number;
  balance_amount: number;
  total: number;
}

export interface CashSessionPaymentItem {
  invoice_no: string;
  received_at: string | null;
  payment_mode: string;
  source: string;
  amount: number;
}

// Module constants of the point of sale.
import type { PaymentMode } from "./types";

export const maxBillTabs = 8;
export const paymentModes: readonly PaymentMode[] = Object.freeze(["Cash", "Card", "UPI", "Credit"] as PaymentMode[]);
export const invoicePageSize = 10;
export const invoiceListStaleMs = 60_000;
export const listRefreshMinIntervalMs = 15_000;
export const workspaceListStaleMs = 60_000;
export const heartbeatIntervalMs = 30_000;
export const fullBootstrapIntervalMs = 300_000;
export const offlineRetryIntervalMs = 5_000;
export const customerTransactionsPageSize = 10;
export const infiniteScrollThresholdPx = 120;
export const productSearchDebounceMs = 220;
export const productSearchLimit = 50;
export const customerSuggestionLimit = 20;
export const doctorSuggestionLimit = 20;
export const masterRefreshIntervalMs = 60_000;
export const cashSessionsKeyPrefix = "talvex.desktop.cashSessions.v2";
export const printSettingsKey = "talvex.desktop.printSettings.v1";

export const firstBillTabId = "bill-1";
export const firstBillTabLabel = "Bill 1";

// Customers and doctors: finding and choosing them for the bill, creating
// them on the server or as local profiles, and a customer's transactions.
export * from "./context";
export * from "./rules";
export * from "./validation";
export * from "./selection";
export * from "./create";
export * from "./historyEntries";
export * from "./history";
export type { PartiesViewContext } from "./views/context";
export { renderCustomerModal } from "./views/customerModal";
export { formatLocalDateTime, renderCustomerTransactionPage, renderCustomerTransactions } from "./views/history";

// Sales returns and exchange: the return list with its offline cache, the
// return and exchange form, and the exchange bill.
export * from "./context";
export * from "./list";
export * from "./selection";
export * from "./posting";
export * from "./exchange";
export * from "./guard";
export type { ReturnsViewContext } from "./views/context";
export { renderSalesReturnsWorkspace } from "./views/list";
export { renderSalesReturnForm } from "./views/form";
export { renderExchangeOverlays } from "./views/overlays";

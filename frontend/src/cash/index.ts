// Cash sessions: the daily drawer, the billing gate, the workspace and the close.
export * from "./types";
export * from "./model";
export * from "./context";
export * from "./requests";
export * from "./refresh";
export * from "./selection";
export * from "./gate";
export * from "./writes";
export { renderCashSessionsWorkspace } from "./views/workspace";
export { renderCashCloseModal } from "./views/closeDialog";

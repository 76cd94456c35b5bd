// The cashier's session actions.
export * from "./types";
export { submitLogin } from "./signIn";
export {
  refreshRegisterApproval,
  requestRegisterApproval,
  retryRegisterApproval,
  scheduleRegisterClaimPoll,
  stopRegisterClaimPolling,
} from "./registerApproval";
export { cancelStorePicker, changeStore, openStorePicker } from "./storeSwitch";
export { forceSignOut, logoutAndReload, revokedSessionText } from "./signOut";

// The tenant connection: client, session start-up, context application and heartbeat.
export * from "./app";
export * from "./baseUrl";
export * from "./errors";
export * from "./requestJson";
export * from "./session";
export * from "./records";
export * from "./pageRules";
export * from "./client";
export * from "./pathIds";
export * from "./offline";
export * from "./context";
export * from "./bootstrap";
export * from "./heartbeat";
export * from "./endSession";
export * from "./startup";
export * from "./pageEvents";
export { buildStoreScope as buildTenantStoreScope } from "../state/storeScope";

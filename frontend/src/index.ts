// The page's entry. It asks for the last store's master cache first and loads
// the rest of the program beside that read: a large cache takes longer to read
// than the program takes to load.
import "./shell/styles/index.css";
import { startEarlyCacheRead } from "./tenant/earlyCacheRead";

startEarlyCacheRead();
void import("./main").then(
  ({ startPosApp }) => startPosApp(),
  (error: unknown) => console.error("The program's scripts could not be loaded", error),
);

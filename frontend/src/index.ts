import { mountPosApp } from "./shell/mountPosApp";
import { runUpdatePreflight } from "./shell/updatePreflight";

const root = document.getElementById("app");
if (!root) {
  throw new Error("App root not found.");
}
void runUpdatePreflight(root, () => mountPosApp(root));

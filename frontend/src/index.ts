import { isDesktop } from "./platform/bridge";

const root = document.querySelector<HTMLElement>("#app");
if (!root) {
  throw new Error("App root not found.");
}
root.dataset.desktop = isDesktop() ? "true" : "false";
root.textContent = "Talvex Desktop POS";

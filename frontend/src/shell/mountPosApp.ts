// Starts the point of sale in the root element. The full application shell
// replaces this first screen.
export function mountPosApp(root: HTMLElement): void {
  root.innerHTML = "";
  const card = document.createElement("div");
  card.className = "desktop-loading-card";
  card.textContent = "Restoring desktop session";
  root.appendChild(card);
}

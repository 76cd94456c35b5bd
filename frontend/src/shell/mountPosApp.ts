// Starts the point of sale in the root element: composes the application,
// registers the listeners once, renders the first screen and starts the session.
import { isDesktop } from "../platform/bridge";
import type { DesktopWindow } from "./context";
import { registerListeners } from "./listeners";
import { composePosApp, type ComposedApp } from "./wiring/composeApp";
import "./styles/index.css";

let windowModule: Promise<DesktopWindow | null> | null = null;

/** The window module is loaded on first use, and only once. */
function loadWindow(): Promise<DesktopWindow | null> {
  windowModule ??= import("../platform/window").then(
    (mod) => mod.getCurrentWindow() as DesktopWindow,
    (error: unknown) => {
      windowModule = null;
      throw error;
    },
  );
  return windowModule;
}

export const defaultTenantUrl: string = (import.meta.env?.VITE_DEFAULT_TENANT_URL as string | undefined) ?? "";

export function mountPosApp(root: HTMLElement): ComposedApp {
  const app = composePosApp(root, {
    isDesktop,
    loadWindow,
    defaultTenantUrl,
    reloadPage: () => window.location.reload(),
  });
  registerListeners(app.shell);
  app.shell.render();
  void app.start().catch((error: unknown) => console.error("Desktop start-up failed", error));
  return app;
}

// The page's interface to its window: state, controls and the resized event.
import { invoke, registerCallback, unregisterCallback } from "./bridge";

export const WINDOW_RESIZED_EVENT = "talvex://resize";

export interface PhysicalSize {
  width: number;
  height: number;
}

export class AppWindow {
  constructor(readonly label: string) {}

  isMaximized(): Promise<boolean> {
    return invoke<boolean>("plugin:window|is_maximized", { label: this.label });
  }

  minimize(): Promise<void> {
    return invoke("plugin:window|minimize", { label: this.label });
  }

  toggleMaximize(): Promise<void> {
    return invoke("plugin:window|toggle_maximize", { label: this.label });
  }

  close(): Promise<void> {
    return invoke("plugin:window|close", { label: this.label });
  }

  startDragging(): Promise<void> {
    return invoke("plugin:window|start_dragging", { label: this.label });
  }

  /** Calls `handler` on every resize; resolves with the function that stops it. */
  async onResized(handler: (size: PhysicalSize) => void): Promise<() => void> {
    const callback = registerCallback((message) => {
      const payload = (message as { payload?: PhysicalSize } | null)?.payload;
      if (payload) handler(payload);
    });
    let eventId: number;
    try {
      eventId = await invoke<number>("plugin:event|listen", {
        event: WINDOW_RESIZED_EVENT,
        target: { kind: "Window", label: this.label },
        handler: callback,
      });
    } catch (error) {
      unregisterCallback(callback);
      throw error;
    }
    return () => {
      unregisterCallback(callback);
      void invoke("plugin:event|unlisten", { event: WINDOW_RESIZED_EVENT, eventId }).catch(() => undefined);
    };
  }
}

export function getCurrentWindow(): AppWindow {
  return new AppWindow("main");
}

// The page side of the desktop host's bridge. The host defines
// `talvexDesktop` before any page script runs; a plain browser has none.

interface DesktopBridge {
  readonly desktop: boolean;
  invoke(name: string, argsJson: string): Promise<string>;
  /** The reply as a value; a large one is read from the app scheme instead of passing through the web channel. */
  invokeJson?(name: string, argsJson: string): Promise<unknown>;
  registerCallback(fn: (payloadJson: string) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    talvexDesktop?: DesktopBridge;
  }
}

function desktopBridge(): DesktopBridge | undefined {
  return typeof window === "undefined" ? undefined : window.talvexDesktop;
}

/** True inside the desktop program, false in a browser preview. Synchronous. */
export function isDesktop(): boolean {
  return desktopBridge()?.desktop === true;
}

/** Streams host messages to the page (update download progress and the like). */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void = () => undefined;

  constructor() {
    const host = desktopBridge();
    if (!host) throw new Error("The desktop bridge is not available.");
    this.id = host.registerCallback((payload) => this.onmessage(JSON.parse(payload) as T));
  }

  close(): void {
    desktopBridge()?.unregisterCallback(this.id);
  }

  toJSON(): string {
    return `talvex-channel:${this.id}`;
  }
}

/**
 * Invokes a host command with its arguments as JSON text and resolves with the
 * reply's JSON text, so callers that need exact 64-bit numbers can read it
 * themselves. Rejects with the error text.
 */
export async function invokeRaw(name: string, argsJson: string): Promise<string> {
  const host = desktopBridge();
  if (!host) throw new Error(`The desktop bridge is not available (command ${name}).`);
  try {
    return await host.invoke(name, argsJson);
  } catch (payload) {
    throw typeof payload === "string" ? parseError(payload) : payload;
  }
}

function parseError(payload: string): string {
  try {
    const value: unknown = JSON.parse(payload);
    return typeof value === "string" ? value : payload;
  } catch {
    return payload;
  }
}

/** Invokes a host command; resolves with its reply, rejects with its error text. */
export async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = desktopBridge();
  if (!host?.invokeJson) return JSON.parse(await invokeRaw(name, JSON.stringify(args))) as T;
  try {
    return (await host.invokeJson(name, JSON.stringify(args))) as T;
  } catch (payload) {
    throw typeof payload === "string" ? parseError(payload) : payload;
  }
}

/** Page callback id for event subscriptions made through the bridge. */
export function registerCallback(fn: (payload: unknown) => void): number {
  const host = desktopBridge();
  if (!host) throw new Error("The desktop bridge is not available.");
  return host.registerCallback((payload) => fn(JSON.parse(payload)));
}

export function unregisterCallback(id: number): void {
  desktopBridge()?.unregisterCallback(id);
}

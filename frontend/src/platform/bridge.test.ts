import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, invoke, invokeRaw, isDesktop } from "./bridge";

function installHost(reply: (name: string, args: string) => Promise<string>) {
  const callbacks = new Map<number, (p: string) => void>();
  let next = 1;
  vi.stubGlobal("window", {
    talvexDesktop: {
      desktop: true,
      invoke: reply,
      registerCallback: (fn: (p: string) => void) => {
        callbacks.set(next, fn);
        return next++;
      },
      unregisterCallback: (id: number) => callbacks.delete(id),
    },
  });
  return callbacks;
}

describe("bridge", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("reports a browser preview when the host is absent", async () => {
    expect(isDesktop()).toBe(false);
    await expect(invoke("desktop_status")).rejects.toThrow("not available");
  });

  it("passes arguments as JSON text and rejects with the host's error text", async () => {
    const seen: string[] = [];
    installHost(async (name, args) => {
      seen.push(`${name} ${args}`);
      if (name === "boom") throw JSON.stringify("database is locked");
      return '"desktop-pos-ready"';
    });
    expect(isDesktop()).toBe(true);
    await expect(invoke<string>("desktop_status", { a: 1 })).resolves.toBe("desktop-pos-ready");
    await expect(invoke("boom")).rejects.toBe("database is locked");
    // Raw replies keep integers beyond 2^53 for callers that parse them themselves.
    installHost(async () => "9007199254740993");
    await expect(invokeRaw("x", "{}")).resolves.toBe("9007199254740993");
    expect(seen[0]).toBe('desktop_status {"a":1}');
  });

  it("serialises a channel as its callback id and delivers parsed messages", () => {
    const callbacks = installHost(async () => "null");
    const channel = new Channel<{ event: string }>();
    const got: string[] = [];
    channel.onmessage = (m) => got.push(m.event);
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"talvex-channel:${channel.id}"}`);
    callbacks.get(channel.id)?.('{"event":"Started"}');
    expect(got).toEqual(["Started"]);
    channel.close();
    expect(callbacks.has(channel.id)).toBe(false);
  });
});

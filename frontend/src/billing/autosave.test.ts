import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAutosave } from "./autosave";

describe("createAutosave", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("saves once, 250 ms after the last of several changes", async () => {
    const save = vi.fn(async () => undefined);
    const autosave = createAutosave({ save, isSuspended: () => false });
    autosave.schedule();
    await vi.advanceTimersByTimeAsync(200);
    autosave.schedule();
    await vi.advanceTimersByTimeAsync(249);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(1);
    expect(autosave.pending).toBe(false);
  });

  it("flush writes a pending save at once and nothing otherwise; cancel drops it", async () => {
    const save = vi.fn(async () => undefined);
    const autosave = createAutosave({ save, isSuspended: () => false });
    await autosave.flush();
    expect(save).not.toHaveBeenCalled();
    autosave.schedule();
    await autosave.flush();
    expect(save).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledTimes(1);
    autosave.schedule();
    autosave.cancel();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("schedules nothing while suspended and logs a failed save", async () => {
    let suspended = true;
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const save = vi.fn(async () => {
      throw new Error("disk full");
    });
    const autosave = createAutosave({ save, isSuspended: () => suspended });
    autosave.schedule();
    expect(autosave.pending).toBe(false);
    suspended = false;
    autosave.schedule();
    await vi.advanceTimersByTimeAsync(250);
    expect(error).toHaveBeenCalledWith("Autosave failed", expect.any(Error));
    error.mockRestore();
  });
});

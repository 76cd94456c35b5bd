// The draft autosave: one timer, re-armed by every edit, that writes the
// active bill 250 ms after the last change.
import type { AutosaveControl } from "./context";

export const autosaveDelayMs = 250;

export interface AutosaveOptions {
  save(): Promise<void>;
  /** While true nothing is scheduled (a posted invoice is on screen for editing). */
  isSuspended(): boolean;
  delayMs?: number;
  setTimer?(run: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
}

export interface Autosave extends AutosaveControl {
  readonly pending: boolean;
}

export function createAutosave(options: AutosaveOptions): Autosave {
  const delay = options.delayMs ?? autosaveDelayMs;
  const setTimer = options.setTimer ?? ((run: () => void, ms: number) => setTimeout(run, ms));
  const clearTimer = options.clearTimer ?? ((handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>));
  let timer: unknown = null;

  const run = async (): Promise<void> => {
    try {
      await options.save();
    } catch (error) {
      console.error("Autosave failed", error);
    }
  };

  const cancel = (): void => {
    if (timer !== null) clearTimer(timer);
    timer = null;
  };

  return {
    get pending() {
      return timer !== null;
    },
    schedule() {
      if (options.isSuspended()) return;
      cancel();
      timer = setTimer(() => {
        timer = null;
        void run();
      }, delay);
    },
    cancel,
    async flush() {
      if (timer === null) return;
      cancel();
      await run();
    },
  };
}

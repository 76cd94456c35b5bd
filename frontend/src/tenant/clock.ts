// The latest time this register has seen, from its own clock and the server's.
// The offline allowance is measured against it, so setting the computer's
// clock back neither reopens nor stretches an allowance. Within one run the
// time also moves on with the monotonic clock, whatever the wall clock does.

/** Written again once it has moved on by this much, so a restart loses at most this. */
const PERSIST_STEP_MS = 60_000;

export class RegisterClock {
  private latest = 0;
  private anchorMono: number;
  private persisted = 0;

  constructor(private readonly mono: () => number = () => performance.now()) {
    this.anchorMono = mono();
  }

  /** Takes over the value a previous run stored (decimal milliseconds). */
  load(text: string | null): void {
    const stored = Number(text);
    if (Number.isFinite(stored) && stored > this.latest) {
      this.latest = stored;
      this.anchorMono = this.mono();
    }
    this.persisted = this.latest;
  }

  /** The time to measure the allowance at: never before the latest seen, plus the time run since. */
  now(wallMs: number): number {
    return Math.max(wallMs, this.latest + Math.max(0, this.mono() - this.anchorMono));
  }

  /** Notes the wall clock; true when the new value is worth storing. */
  observe(wallMs: number): boolean {
    this.latest = this.now(wallMs);
    this.anchorMono = this.mono();
    return this.latest - this.persisted >= PERSIST_STEP_MS;
  }

  /**
   * The server confirmed the register at `serverMs`: its time is the truth, so a
   * clock that ran ahead earlier does not keep shortening the allowance.
   */
  verified(serverMs: number): void {
    if (!Number.isFinite(serverMs)) return;
    this.latest = serverMs;
    this.anchorMono = this.mono();
  }

  /** The value to store, marked as stored. */
  take(): string {
    this.persisted = this.latest;
    return String(Math.round(this.latest));
  }
}

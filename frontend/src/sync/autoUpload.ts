// Queued bills go up by themselves while the register is connected: after a
// verified context (start-up, sign-in, approval, store change) and on the
// heartbeat whenever bills are pending and no upload runs. After a run that
// did not get everything through, the pause before the next automatic one
// doubles, so a refusing server is not asked again and again.
import type { SyncApp } from "./ports";
import type { DesktopSalesSyncRunner } from "./salesSyncRunner";
import { refreshPendingSyncCounts, syncNow } from "./syncNow";
import type { SyncRunResult } from "./syncResult";

export const AUTO_UPLOAD_FIRST_PAUSE_MS = 30_000;
export const AUTO_UPLOAD_MAX_PAUSE_MS = 600_000;

export class AutoUploadPacer {
  private failures = 0;
  private notBefore = 0;

  due(now: number): boolean {
    return now >= this.notBefore;
  }

  /** The pause after `failures` runs in a row that left bills behind. */
  get pauseMs(): number {
    return this.failures === 0 ? 0 : Math.min(AUTO_UPLOAD_MAX_PAUSE_MS, AUTO_UPLOAD_FIRST_PAUSE_MS * 2 ** (this.failures - 1));
  }

  record(now: number, result: SyncRunResult): void {
    const clean = result.connection === "online" && result.failedCount === 0 && result.skippedCount === 0;
    this.failures = clean ? 0 : this.failures + 1;
    this.notBefore = now + this.pauseMs;
  }
}

/** Starts an upload when one is due; true when it ran one. */
export async function uploadPendingSales(
  app: SyncApp,
  runner: DesktopSalesSyncRunner,
  pacer: AutoUploadPacer,
  now: () => number = Date.now,
): Promise<boolean> {
  if (!app.currentSession() || !app.selectedStore()) return false;
  const connection = app.state.connection;
  if (connection === "syncing" || connection === "offline" || connection === "suspended") return false;
  if (runner.busy || !pacer.due(now())) return false;
  const scope = app.operationalScope();
  await refreshPendingSyncCounts(app);
  if (scope !== app.operationalScope() || app.state.pendingSyncCount === 0) return false;
  // The count may have been read while an upload started.
  if (runner.busy || app.state.connection === "syncing") return false;
  const result = await syncNow(app, runner);
  if (result) pacer.record(now(), result);
  return result !== null;
}

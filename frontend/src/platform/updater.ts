// The page side of the host's updater: check, download with progress, install.
import { Channel, invoke } from "./bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: unknown;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: unknown;
  private bytesRid: number | null = null;

  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
    this.rawJson = meta.rawJson;
  }

  async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>();
    channel.onmessage = (event) => onEvent?.(event);
    try {
      this.bytesRid = await invoke<number>("plugin:updater|download", { onEvent: channel, rid: this.rid });
    } finally {
      channel.close();
    }
  }

  async install(): Promise<void> {
    if (this.bytesRid === null) throw new Error("The update has not been downloaded.");
    await invoke("plugin:updater|install", { updateRid: this.rid, bytesRid: this.bytesRid });
  }

  /** Frees the update and its downloaded bytes in the host. */
  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

export async function check(options: { timeout?: number; headers?: Record<string, string> } = {}): Promise<Update | null> {
  const args: Record<string, unknown> = {};
  if (options.timeout !== undefined) args.timeout = options.timeout;
  if (options.headers) args.headers = Object.entries(options.headers);
  const meta = await invoke<UpdateMetadata | null>("plugin:updater|check", args);
  return meta ? new Update(meta) : null;
}

// Folds a run of record changes into one list with the result that
// mergeRecordsById applied change by change would give, in one pass.
import { idKey, mergeRecordsById, recordId } from "./records";

const list = <T>(value: readonly T[] | undefined | null): readonly T[] => (Array.isArray(value) ? value : []);

export class RecordFold<T> {
  // A Map keeps insertion order: a replaced id stays in place, a new one goes last.
  private byId: Map<string, T> | null = new Map();
  // Used instead once a starting list holds an id twice, which only a plain merge keeps as it is.
  private plain: T[] | null = null;

  /** Starts from a stored list taken as it is (it may hold an id more than once). */
  start(records: readonly T[] | undefined | null): void {
    const base = list(records);
    const byId = new Map<string, T>();
    for (const record of base) {
      const key = idKey(recordId(record));
      if (byId.has(key)) {
        this.byId = null;
        this.plain = base.slice();
        return;
      }
      byId.set(key, record);
    }
    this.byId = byId;
    this.plain = null;
  }

  /** Drops the ids to delete, then puts each record by id. */
  apply(records: readonly T[] | undefined | null, deleteIds?: readonly unknown[] | null): void {
    if (this.plain) {
      this.plain = mergeRecordsById(this.plain, list(records), list(deleteIds));
      return;
    }
    const byId = this.byId as Map<string, T>;
    for (const id of list(deleteIds)) byId.delete(idKey(id));
    for (const record of list(records)) byId.set(idKey(recordId(record)), record);
  }

  result(): T[] {
    return this.plain ? this.plain.slice() : [...(this.byId as Map<string, T>).values()];
  }
}

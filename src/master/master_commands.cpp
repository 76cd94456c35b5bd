// Loading a scope's cache and promoting a complete bootstrap stage into it.
#include "master/master_commands.h"

#include "bridge/invocation.h"

#include <optional>

#include "master/cache_db.h"
#include "master/cache_preread.h"

namespace talvex::master {
namespace {

struct CheckpointRow {
  MasterCheckpoint checkpoint;
  std::string loaded_at;
};

std::optional<CheckpointRow> read_checkpoint_row(db::Connection& c, const std::string& scope) {
  try {
    db::Statement s =
        c.prepare("SELECT global_cursor, store_cursor, loaded_at FROM master_checkpoints WHERE scope = ? LIMIT 1");
    s.bind_text(1, scope);
    if (!s.step()) return std::nullopt;
    return CheckpointRow{{s.column_int64(0), s.column_int64(1)}, s.column_text(2)};
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to read the master-data checkpoint: ") + e.what());
  }
}

// Stored settings that do not parse read as null.
void read_context(db::Connection& c, const std::string& scope, Json& settings, Json& permissions) {
  try {
    db::Statement s =
        c.prepare("SELECT settings_json, permissions_json FROM master_context WHERE scope = ? LIMIT 1");
    s.bind_text(1, scope);
    if (!s.step()) return;
    settings = parse_stored_json(s.column_text_view(0)).value_or(Json(nullptr));
    permissions = parse_stored_json(s.column_text_view(1)).value_or(Json(nullptr));
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to read cached master-data settings: ") + e.what());
  }
}

struct StageRow {
  MasterCheckpoint checkpoint;
  std::int64_t complete = 0;
  std::string loaded_at;
  std::string settings_json;
  std::string permissions_json;
};

std::optional<StageRow> read_stage_row(db::Connection& c, const std::string& scope) {
  try {
    db::Statement s = c.prepare(
        "SELECT global_cursor, store_cursor, complete, loaded_at, settings_json, permissions_json FROM "
        "master_bootstrap_stages WHERE scope = ? LIMIT 1");
    s.bind_text(1, scope);
    if (!s.step()) return std::nullopt;
    return StageRow{{s.column_int64(0), s.column_int64(1)},
                    s.column_int64(2),
                    s.column_text(3),
                    s.column_text(4),
                    s.column_text(5)};
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to verify master-data bootstrap completion: ") + e.what());
  }
}

Json parse_stage_json(const std::string& text, const char* sentence) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw Failure(std::string(sentence) + e.what());
  }
}

void run_scoped(db::Connection& c, const std::string& sql, const std::string& scope, const char* sentence) {
  try {
    db::Statement s = c.prepare(sql);
    s.bind_text(1, scope);
    s.run();
  } catch (const db::Error& e) {
    throw Failure(std::string(sentence) + e.what());
  }
}

struct TablePair {
  RecordTable live;
  RecordTable staging;
};

constexpr TablePair kPairs[] = {
    {RecordTable::Customers, RecordTable::BootstrapCustomers},
    {RecordTable::Doctors, RecordTable::BootstrapDoctors},
    {RecordTable::Products, RecordTable::BootstrapProducts},
};

// When the staging table holds this scope alone and the live table nothing of
// another scope, the staging table becomes the live one: no row is written
// twice. The scope's local profiles are carried over first (a staged row of
// the same id wins). A fresh, empty staging table takes the old one's place;
// both have the same columns and key, so readers and writers see no change.
// False when the tables are shared: the rows are then deleted and copied.
bool swap_staged(db::Connection& c, const TablePair& pair, const std::string& scope) {
  constexpr const char* kReplace = "Unable to replace the master-data cache: ";
  constexpr const char* kActivate = "Unable to activate bootstrapped master data: ";
  const char* live = table_name(pair.live);
  const char* staging = table_name(pair.staging);
  try {
    if (!holds_only_scope(c, staging, scope) || !holds_only_scope(c, live, scope)) return false;
  } catch (const db::Error& e) {
    throw Failure(std::string(kReplace) + e.what());
  }
  if (pair.live != RecordTable::Products) {
    run_scoped(c,
               std::string("INSERT OR IGNORE INTO ") + staging + " (scope, id, payload_json) SELECT scope, id, " +
                   "payload_json FROM " + live + " WHERE scope = ? AND id >= " + std::to_string(kLocalProfileIdFloor),
               scope, kActivate);
  }
  try {
    c.exec(std::string("DROP TABLE ") + live);
  } catch (const db::Error& e) {
    throw Failure(std::string(kReplace) + e.what());
  }
  try {
    c.exec(std::string("ALTER TABLE ") + staging + " RENAME TO " + live);
    c.exec(record_table_schema(pair.staging));
  } catch (const db::Error& e) {
    throw Failure(std::string(kActivate) + e.what());
  }
  return true;
}

// A staging table that holds this scope alone is copied whole: into an empty
// live table SQLite then moves the rows as they are stored instead of
// reading and inserting each one.
void copy_staged(db::Connection& c, const TablePair& pair, const std::string& scope) {
  constexpr const char* kSentence = "Unable to activate bootstrapped master data: ";
  const std::string into = std::string("INSERT OR REPLACE INTO ") + table_name(pair.live);
  const char* staging = table_name(pair.staging);
  try {
    if (holds_only_scope(c, staging, scope)) {
      c.exec(into + " SELECT * FROM " + staging);
      return;
    }
  } catch (const db::Error& e) {
    throw Failure(std::string(kSentence) + e.what());
  }
  run_scoped(c, into + " (scope, id, payload_json) SELECT scope, id, payload_json FROM " + staging +
                    " WHERE scope = ?",
             scope, kSentence);
}

}  // namespace

CommandReply read_master_cache(db::Connection& c, const std::string& scope, const ReplyPartSink* sink) {
  try {
    const auto checkpoint = read_checkpoint_row(c, scope);
    if (!checkpoint) return CommandReply::success();
    Json settings;
    Json permissions;
    read_context(c, scope, settings, permissions);
    // The stored records are already compact JSON: they are copied into the
    // reply text as they are, in the key order of the snapshot object. With a
    // sink, a large table goes to the page in runs while the next is read.
    std::string out = "{\"catalog\":";
    // The first run is small, so the page starts reading at once.
    std::optional<RecordRuns> runs;
    if (sink) {
      runs.emplace(
          sink->part / 8, sink->part,
          [sink](std::string bytes, const std::string& key, bool lead) { sink->put(std::move(bytes), key, lead); },
          [sink](std::string_view text) { sink->put_text(text); });
    }
    RecordRuns* by_runs = runs ? &*runs : nullptr;
    // A bad record in a run that went stops the load at once.
    const auto stop_if_failed = [&] {
      if (runs && runs->failed()) runs->finish();
    };
    std::vector<ReplyArray> arrays(3);
    arrays[0].key = "\"catalog\"";
    append_master_records_text(c, RecordTable::Products, scope, out, &arrays[0], by_runs);
    stop_if_failed();
    out += ",\"checkpoint\":" + dump_json(write_master_checkpoint(checkpoint->checkpoint));
    out += ",\"customers\":";
    arrays[1].key = "\"customers\"";
    append_master_records_text(c, RecordTable::Customers, scope, out, &arrays[1], by_runs);
    stop_if_failed();
    out += ",\"doctors\":";
    arrays[2].key = "\"doctors\"";
    append_master_records_text(c, RecordTable::Doctors, scope, out, &arrays[2], by_runs);
    out += ",\"loadedAt\":" + dump_json(Json(checkpoint->loaded_at));
    out += ",\"permissions\":" + dump_json(permissions);
    out += ",\"settings\":" + dump_json(settings) + "}";
    if (runs && runs->any()) {
      runs->text(std::move(out));
      runs->finish();
      return CommandReply::success_streamed();
    }
    CommandReply reply = CommandReply::success_text(std::move(out));
    reply.arrays = std::move(arrays);
    return reply;
  } catch (const Failure& e) {
    return CommandReply::failure(e.what());
  }
}

CommandReply load_master_cache(const std::string& scope, const ReplyPartSink* sink) {
  try {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_read(c);  // one snapshot for every read; never committed
    // The read made at start-up, when no write has committed since.
    if (auto prepared = take_prepared_cache_read(scope, read_write_serial(c))) return std::move(*prepared);
    return read_master_cache(c, scope, sink);
  } catch (const Failure& e) {
    return CommandReply::failure(e.what());
  }
}

CommandReply finish_master_bootstrap(const std::string& scope) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c, Durability::ServerHasIt);
    const auto stage = read_stage_row(c, scope);
    if (!stage) throw Failure("Master-data bootstrap progress is missing.");
    if (stage->complete == 0) throw Failure("Master-data bootstrap is incomplete.");
    for (const TablePair& pair : kPairs) {
      if (swap_staged(c, pair, scope)) continue;
      delete_live_records(c, pair.live, scope);
      copy_staged(c, pair, scope);
    }
    save_master_checkpoint(c, scope, stage->checkpoint, stage->loaded_at);
    const Json settings = parse_stage_json(stage->settings_json, "Bootstrap settings are invalid: ");
    const Json permissions = parse_stage_json(stage->permissions_json, "Bootstrap permissions are invalid: ");
    save_master_context(c, scope, settings, permissions);
    clear_bootstrap_progress(c, scope);
    try {
      tx.commit();
    } catch (const db::Error& e) {
      throw Failure(std::string("Unable to activate master data: ") + e.what());
    }
    return nullptr;
  });
}

}  // namespace talvex::master

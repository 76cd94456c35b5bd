// The bootstrap stage: pages staged under a check of the sender's idea of the
// stored token and positions, so pages of two bootstraps never mix.
#include <optional>

#include "master/cache_db.h"
#include "master/master_commands.h"

namespace talvex::master {
namespace {

Json parsed_or_null(std::string_view text) { return parse_stored_json(text).value_or(Json(nullptr)); }

MasterBootstrapStage stage_from_row(const db::Statement& row) {
  MasterBootstrapStage s;
  s.bootstrap_token = row.column_text(0);
  s.next_after = {row.column_int64(1), row.column_int64(2), row.column_int64(3)};
  s.checkpoint = {row.column_int64(4), row.column_int64(5)};
  s.complete = row.column_int64(6) != 0;
  s.loaded_at = row.column_text(7);
  s.settings = parsed_or_null(row.column_text_view(8));
  s.permissions = parsed_or_null(row.column_text_view(9));
  return s;
}

struct StoredPosition {
  std::string token;
  MasterBootstrapAfter after;
};

std::optional<StoredPosition> read_stored_position(db::Connection& c, const std::string& scope) {
  try {
    db::Statement s = c.prepare(
        "SELECT bootstrap_token, after_customers, after_doctors, after_catalog FROM master_bootstrap_stages WHERE "
        "scope = ? LIMIT 1");
    s.bind_text(1, scope);
    if (!s.step()) return std::nullopt;
    return StoredPosition{s.column_text(0), {s.column_int64(1), s.column_int64(2), s.column_int64(3)}};
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to verify the master-data bootstrap stage: ") + e.what());
  }
}

void check_expectation(const std::optional<StoredPosition>& stored, const SaveMasterBootstrapPageRequest& r) {
  if (stored) {
    const bool same = r.expected_token && *r.expected_token == stored->token &&
                      r.expected_after.customers == stored->after.customers &&
                      r.expected_after.doctors == stored->after.doctors &&
                      r.expected_after.catalog == stored->after.catalog;
    if (!same) throw Failure("The master-data bootstrap stage changed during sync. Retry required.");
    return;
  }
  const bool fresh = !r.expected_token && r.expected_after.customers == 0 && r.expected_after.doctors == 0 &&
                     r.expected_after.catalog == 0;
  if (!fresh) throw Failure("The master-data bootstrap stage is missing. Restart is required.");
}

void write_stage_row(db::Connection& c, const SaveMasterBootstrapPageRequest& r) {
  constexpr const char* kSentence = "Unable to save master-data bootstrap progress: ";
  std::string settings_text, permissions_text;
  try {
    settings_text = encode_json(r.settings);
    permissions_text = encode_json(r.permissions);
  } catch (const Json::exception& e) {
    throw Failure(kSentence + std::string(e.what()));
  }
  try {
    db::Statement s = c.prepare(
        "INSERT INTO master_bootstrap_stages (scope, bootstrap_token, after_customers, after_doctors, after_catalog, "
        "global_cursor, store_cursor, complete, loaded_at, settings_json, permissions_json) VALUES (?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?) ON CONFLICT(scope) DO UPDATE SET bootstrap_token = excluded.bootstrap_token, after_customers "
        "= excluded.after_customers, after_doctors = excluded.after_doctors, after_catalog = excluded.after_catalog, "
        "global_cursor = excluded.global_cursor, store_cursor = excluded.store_cursor, complete = excluded.complete, "
        "loaded_at = excluded.loaded_at, settings_json = excluded.settings_json, permissions_json = "
        "excluded.permissions_json");
    s.bind_text(1, r.scope);
    s.bind_text(2, r.bootstrap_token);
    s.bind_int64(3, r.next_after.customers);
    s.bind_int64(4, r.next_after.doctors);
    s.bind_int64(5, r.next_after.catalog);
    s.bind_int64(6, r.checkpoint.global_cursor);
    s.bind_int64(7, r.checkpoint.store_cursor);
    s.bind_int64(8, r.complete ? 1 : 0);
    s.bind_text(9, r.loaded_at);
    s.bind_text(10, settings_text);
    s.bind_text(11, permissions_text);
    s.run();
  } catch (const db::Error& e) {
    throw Failure(kSentence + std::string(e.what()));
  }
}

}  // namespace

CommandReply load_master_bootstrap_stage(const std::string& scope) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    try {
      db::Statement s = c.prepare(
          "SELECT bootstrap_token, after_customers, after_doctors, after_catalog, global_cursor, store_cursor, "
          "complete, loaded_at, settings_json, permissions_json FROM master_bootstrap_stages WHERE scope = ? LIMIT 1");
      s.bind_text(1, scope);
      if (!s.step()) return nullptr;
      return write_master_bootstrap_stage(stage_from_row(s));
    } catch (const db::Error& e) {
      throw Failure(std::string("Unable to load the master-data bootstrap stage: ") + e.what());
    }
  });
}

namespace {

CommandReply save_page(const SaveMasterBootstrapPageRequest& r, const RecordItems& customers, const RecordItems& doctors,
                       const RecordItems& catalog) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c, Durability::ServerHasIt);
    check_expectation(read_stored_position(c, r.scope), r);
    upsert_master_records(c, RecordTable::BootstrapCustomers, r.scope, customers);
    upsert_master_records(c, RecordTable::BootstrapDoctors, r.scope, doctors);
    upsert_master_records(c, RecordTable::BootstrapProducts, r.scope, catalog);
    write_stage_row(c, r);
    try {
      tx.commit();
    } catch (const db::Error& e) {
      throw Failure(std::string("Unable to commit master-data bootstrap progress: ") + e.what());
    }
    return write_master_bootstrap_stage(
        {r.bootstrap_token, r.next_after, r.checkpoint, r.complete, r.loaded_at, r.settings, r.permissions});
  });
}

}  // namespace

CommandReply save_master_bootstrap_page(const Json& request) {
  const SaveMasterBootstrapPageRequest r = read_request(read_save_master_bootstrap_page_request, request);
  return save_page(r, record_items(*r.customers), record_items(*r.doctors), record_items(*r.catalog));
}

std::optional<CommandReply> save_master_bootstrap_page_text(std::string& args) {
  auto scanned = scan_request_text(args, {"customers", "doctors", "catalog"});
  if (!scanned) return std::nullopt;
  const SaveMasterBootstrapPageRequest r = read_request(read_save_master_bootstrap_page_request, scanned->request);
  return save_page(r, scanned->list("customers"), scanned->list("doctors"), scanned->list("catalog"));
}

CommandReply clear_master_bootstrap_stage(const std::string& scope) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c, Durability::ServerHasIt);
    clear_bootstrap_progress(c, scope);
    try {
      tx.commit();
    } catch (const db::Error& e) {
      throw Failure(std::string("Unable to clear master-data bootstrap progress: ") + e.what());
    }
    return nullptr;
  });
}

}  // namespace talvex::master

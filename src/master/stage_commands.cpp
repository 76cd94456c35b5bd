// The bootstrap stage: pages staged under a check of the sender's idea of the
// stored token and positions, so pages of two bootstraps never mix.
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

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

// A page's records are in: its stage row, the commit, and the stage as the reply.
Json commit_page(db::Connection& c, db::Transaction& tx, const SaveMasterBootstrapPageRequest& r) {
  write_stage_row(c, r);
  try {
    tx.commit();
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to commit master-data bootstrap progress: ") + e.what());
  }
  return write_master_bootstrap_stage(
      {r.bootstrap_token, r.next_after, r.checkpoint, r.complete, r.loaded_at, r.settings, r.permissions});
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
    return commit_page(c, tx, r);
  });
}

}  // namespace

CommandReply save_master_bootstrap_page(const Json& request) {
  const SaveMasterBootstrapPageRequest r = read_request(read_save_master_bootstrap_page_request, request);
  return save_page(r, record_items(*r.customers), record_items(*r.doctors), record_items(*r.catalog));
}

namespace {

// Stages a page's records on a thread of its own while the page's text is
// still being read. It opens the cache and takes the write lock, then stores
// each run of records the scan hands over. Nothing it does counts until the
// command, having read the whole request, checks the stage and commits; what
// it met on the way is reported in the order the command would have met it.
class PageStager final : public RecordSink {
 public:
  PageStager() : thread_([this] { work(); }) {}
  ~PageStager() override { stop(); }

  void scope(const std::string& scope) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (scope_) return;
    scope_ = scope;
    ready_.notify_one();
  }

  void record(std::string_view list_key, const RecordItem& item) override {
    const RecordTable table = list_key == "customers" ? RecordTable::BootstrapCustomers
                              : list_key == "doctors" ? RecordTable::BootstrapDoctors
                                                      : RecordTable::BootstrapProducts;
    if (!batch_.empty() && table != batch_table_) hand_over();
    batch_table_ = table;
    batch_.push_back(item);
    if (batch_.size() >= kBatch) hand_over();
  }

  void abandon() override { stop(); }

  // Waits until every record is stored and gives the connection, its write
  // transaction open; the open or lock failure, if any, is thrown here.
  // `scope` is the request's, as read whole.
  db::Connection& finish(const std::string& scope) {
    hand_over();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    if (open_failure_) std::rethrow_exception(open_failure_);
    // The records went in under the scope the scan met; it must be the request's.
    if (stored_any_ && scope_ != scope && !store_failure_) {
      store_failure_ = std::make_exception_ptr(Failure("Unable to save master data: the request's scope is unclear"));
    }
    return held_->connection;
  }

  // A record that could not be stored, after the stage check has passed.
  void rethrow_store_failure() const {
    if (store_failure_) std::rethrow_exception(store_failure_);
  }

  db::Transaction& transaction() { return held_->transaction; }

 private:
  static constexpr std::size_t kBatch = 256;

  struct Held {
    db::Connection connection = open_master_cache();
    db::Transaction transaction = begin_write(connection, Durability::ServerHasIt);
  };

  struct Run {
    RecordTable table;
    RecordItems items;
  };

  void hand_over() {
    if (batch_.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back({batch_table_, std::move(batch_)});
    batch_.clear();
    ready_.notify_one();
  }

  // Without the command's result the staged rows roll back with the transaction.
  // Once it returns, no record handed over is read any more.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
      abandoned_ = true;
      ready_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    held_.reset();
  }

  void work() {
    try {
      held_.emplace();
    } catch (...) {
      open_failure_ = std::current_exception();
      return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return abandoned_ || (scope_ && !runs_.empty()) || done_; });
      if (abandoned_ || runs_.empty()) return;
      stored_any_ = true;
      if (!scope_) return;
      Run run = std::move(runs_.front());
      runs_.pop_front();
      lock.unlock();
      if (!store_failure_) {
        try {
          upsert_master_records(held_->connection, run.table, *scope_, run.items);
        } catch (...) {
          store_failure_ = std::current_exception();
        }
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<std::string> scope_;
  std::deque<Run> runs_;
  bool done_ = false;
  bool abandoned_ = false;
  bool stored_any_ = false;
  // The scan's side only.
  RecordTable batch_table_ = RecordTable::BootstrapCustomers;
  RecordItems batch_;
  // The stager's thread's until it is joined.
  std::optional<Held> held_;
  std::exception_ptr open_failure_;
  std::exception_ptr store_failure_;
  std::thread thread_;
};

}  // namespace

std::optional<CommandReply> save_master_bootstrap_page_text(TextFeed& args) {
  std::optional<ScannedRequest> scanned;  // outlives the stager, whose thread reads the records
  PageStager stager;
  scanned = scan_request_text(args, {"customers", "doctors", "catalog"}, &stager);
  if (!scanned) return std::nullopt;
  const SaveMasterBootstrapPageRequest r = read_request(read_save_master_bootstrap_page_request, scanned->request);
  return run_command([&]() -> Json {
    db::Connection& c = stager.finish(r.scope);
    check_expectation(read_stored_position(c, r.scope), r);
    stager.rethrow_store_failure();
    return commit_page(c, stager.transaction(), r);
  });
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

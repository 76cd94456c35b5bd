/*
 * Stores master-data records, sync cursors and bootstrap progress by scope in a SQLite file, and
 * reads records back as JSON values or as raw JSON text. A caller opens the cache, begins a read
 * or write transaction, then passes the connection to the load, save and delete functions, which
 * begin no transaction of their own. Large reads can go through a worker thread that checks each
 * run of records before handing it on. Database errors are rethrown as Failure with a sentence for
 * the user. Commits stay in the write-ahead log until a checkpoint moves them.
 */
#include "master/cache_db.h"

#include "core/json_validate.h"
#include "master/master_commands.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "paths/app_paths.h"

namespace talvex::master {
namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr auto kBusyTimeout = std::chrono::seconds(15);

// The order matters: record_table_schema picks entries by index, so a new statement belongs at the
// end. IF NOT EXISTS lets the list run on every open, but it also means that an edited column list
// does not reach a table that already exists.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS master_customers (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json TEXT NOT "
    "NULL, PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_doctors (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json TEXT NOT NULL, "
    "PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_products (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json TEXT NOT "
    "NULL, PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_checkpoints (scope TEXT PRIMARY KEY, global_cursor INTEGER NOT NULL, "
    "store_cursor INTEGER NOT NULL, loaded_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS master_context (scope TEXT PRIMARY KEY, settings_json TEXT NOT NULL, "
    "permissions_json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS master_bootstrap_customers (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json "
    "TEXT NOT NULL, PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_bootstrap_doctors (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json TEXT "
    "NOT NULL, PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_bootstrap_products (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json "
    "TEXT NOT NULL, PRIMARY KEY (scope, id))",
    "CREATE TABLE IF NOT EXISTS master_bootstrap_stages (scope TEXT PRIMARY KEY, bootstrap_token TEXT NOT NULL, "
    "after_customers INTEGER NOT NULL, after_doctors INTEGER NOT NULL, after_catalog INTEGER NOT NULL, global_cursor "
    "INTEGER NOT NULL, store_cursor INTEGER NOT NULL, complete INTEGER NOT NULL, loaded_at TEXT NOT NULL, "
    "settings_json TEXT NOT NULL, permissions_json TEXT NOT NULL)",
    // One number that every writing transaction raises: a read is known to be
    // still current while the number stands where it was when the read began.
    "CREATE TABLE IF NOT EXISTS cache_write_serial (id INTEGER PRIMARY KEY CHECK (id = 1), serial INTEGER NOT NULL)",
};

// Puts the sentence before the cause's own text. Being noreturn, it can end a catch block in a
// function that must return a value.
[[noreturn]] void fail(const char* sentence, const std::exception& e) {
  throw Failure(std::string(sentence) + ": " + e.what());
}

}  // namespace

// The result is joined into SQL text, where a table name cannot be a bound parameter, so it has to
// come from these fixed names and never from input.
const char* table_name(RecordTable table) {
  switch (table) {
    case RecordTable::Customers: return "master_customers";
    case RecordTable::Doctors: return "master_doctors";
    case RecordTable::Products: return "master_products";
    case RecordTable::BootstrapCustomers: return "master_bootstrap_customers";
    case RecordTable::BootstrapDoctors: return "master_bootstrap_doctors";
    case RecordTable::BootstrapProducts: return "master_bootstrap_products";
  }
  return "master_customers";
}

// Positions 3 and 4 of kSchema are the checkpoint and context tables, hence the jump from 2 to 5
// for the bootstrap tables.
const char* record_table_schema(RecordTable table) {
  switch (table) {
    case RecordTable::Customers: return kSchema[0];
    case RecordTable::Doctors: return kSchema[1];
    case RecordTable::Products: return kSchema[2];
    case RecordTable::BootstrapCustomers: return kSchema[5];
    case RecordTable::BootstrapDoctors: return kSchema[6];
    case RecordTable::BootstrapProducts: return kSchema[7];
  }
  return kSchema[0];
}

namespace {

// Empty when there is no absolute application-data folder.
std::filesystem::path master_cache_file() {
  // A relative folder would make the database's place depend on the working directory, so it
  // counts as no folder.
  const std::filesystem::path dir = app_data_dir();
  if (dir.empty() || !dir.is_absolute()) return {};
  return database_path();
}

}  // namespace

// Each call gives a new connection that the caller owns, with the folder and all tables in place.
// Any step that fails throws Failure, so a returned connection is ready for use.
db::Connection open_master_cache() {
  const std::filesystem::path file = master_cache_file();
  if (file.empty()) {
    throw Failure("Unable to locate the desktop database directory: no absolute application-data folder");
  }
  std::error_code ec;
  // A folder that is already there is not an error; `ec` is set only when it cannot be made.
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw Failure("Unable to create the desktop database directory: " + ec.message());

  db::Connection c = [&] {
    try {
      db::Connection opened = db::Connection::open(file);
      // Set before the other statements, so they already wait for a lock held elsewhere.
      opened.set_busy_timeout(kBusyTimeout);
      opened.enable_wal();
      // A bootstrap page's commit would otherwise copy megabytes into the file before the page hears back.
      opened.exec("PRAGMA wal_autocheckpoint=0");
      return opened;
    } catch (const db::Error& e) {
      fail("Unable to open the desktop master-data cache", e);
    }
  }();
  for (const char* statement : kSchema) {
    try {
      c.exec(statement);
    } catch (const db::Error& e) {
      fail("Unable to prepare the desktop master-data cache", e);
    }
  }
  return c;
}

// Copies committed log content into the database file, which connections from open_master_cache do
// not do by themselves after a commit. PASSIVE waits for no reader or writer and copies what it
// can. A missing file is left missing, and every error is swallowed because the function is
// noexcept.
void checkpoint_master_cache() noexcept {
  try {
    const std::filesystem::path file = master_cache_file();
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) return;
    db::Connection c = db::Connection::open(file, db::existing_file_open_flags());
    c.exec("PRAGMA wal_checkpoint(PASSIVE)");
  } catch (...) {
    // The log stays until the next checkpoint; nothing is lost.
  }
}

// Immediate mode takes the write lock at the start, so waiting for another writer happens here and
// not halfway through the caller's changes. The caller must commit the returned transaction for
// its writes and the raised serial to count.
db::Transaction begin_write(db::Connection& c, Durability durability) {
  try {
    // SQLite cannot change this setting inside a transaction, so it comes first. In WAL mode,
    // NORMAL skips the disk sync at each commit: a power cut may lose the latest commits but does
    // not damage the file. The setting belongs to the connection, not to this one transaction.
    if (durability == Durability::ServerHasIt) c.exec("PRAGMA synchronous=NORMAL");
    db::Transaction tx(c, db::Transaction::Mode::Immediate);
    // Raised in the writer's own transaction: it counts only if the write commits.
    c.exec("INSERT INTO cache_write_serial (id, serial) VALUES (1, 1) ON CONFLICT(id) DO UPDATE SET serial = serial + 1");
    return tx;
  } catch (const db::Error& e) {
    throw Failure(e.what());
  }
}

// A deferred transaction takes its snapshot at the first read, not here. Everything read after
// that, the write serial included, comes from the same state of the database.
db::Transaction begin_read(db::Connection& c) {
  try {
    return db::Transaction(c, db::Transaction::Mode::Deferred);
  } catch (const db::Error& e) {
    throw Failure(e.what());
  }
}

std::int64_t read_write_serial(db::Connection& c) {
  try {
    db::Statement s = c.prepare("SELECT serial FROM cache_write_serial WHERE id = 1");
    // No row means that no write has been counted yet. The first one stores 1, so a reader that
    // saw 0 still notices it.
    return s.step() ? s.column_int64(0) : 0;
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to read the master-data checkpoint: ") + e.what());
  }
}

// Throws a Json exception when a string is not valid UTF-8, so callers catch that apart from
// database errors.
std::string encode_json(const Json& value) { return value.dump(); }

// Accepts whole numbers from 1 to INT64_MAX, the range that fits SQLite's signed integer column.
// Text such as "5", a float such as 5.0, zero and negative numbers all give nullopt.
std::optional<std::int64_t> record_id(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto it = record.find("id");
  if (it == record.end()) return std::nullopt;
  // is_number_integer is also true for unsigned values, so those are excluded here and
  // range-checked below. The parser stores 7 as unsigned and -7 as signed.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    const auto v = it->get<std::int64_t>();
    if (v >= 1) return v;
    return std::nullopt;
  }
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // Without the upper limit, 9223372036854775808 would turn negative in the cast.
    if (u >= 1 && u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

void upsert_master_records(db::Connection& c, RecordTable table, const std::string& scope, const Json& records) {
  upsert_master_records(c, table, scope, record_items(records));
}

// Inserts each record or replaces the payload of the same scope and id, so with duplicates in one
// batch the last one wins. A bad record throws with the earlier rows already written; only the
// caller's transaction can take them back.
void upsert_master_records(db::Connection& c, RecordTable table, const std::string& scope, const RecordItems& records) {
  if (records.empty()) return;
  const std::string sql = std::string("INSERT INTO ") + table_name(table) +
                          " (scope, id, payload_json) VALUES (?, ?, ?) ON CONFLICT(scope, id) DO UPDATE SET "
                          "payload_json = excluded.payload_json";
  std::optional<db::Statement> insert;
  try {
    insert.emplace(c.prepare(sql));
  } catch (const db::Error& e) {
    fail("Unable to save master data", e);
  }
  // Lives outside the loop because the statement keeps pointing at this text after run(); it may
  // change only once the next pass has reset the statement.
  std::string payload;
  try {
    // Bound once for all rows, which relies on reset(false) leaving the bindings in place.
    insert->bind_text(1, scope);
  } catch (const db::Error& e) {
    fail("Unable to save master data", e);
  }
  for (const RecordItem& record : records) {
    // The last row's text stays bound until here.
    insert->reset(false);
    std::int64_t id = record.id;
    std::string_view text = record.text;
    // An item with a value has its id checked and its text encoded here. An item without one
    // brings its own id and finished text, which are stored as they are.
    if (record.value) {
      const auto valid = record_id(*record.value);
      if (!valid) throw Failure("A master-data record has an invalid id.");
      id = *valid;
      try {
        payload = encode_json(*record.value);
      } catch (const Json::exception& e) {
        fail("Unable to encode master data", e);
      }
      text = payload;
    }
    try {
      insert->bind_int64(2, id);
      insert->bind_text_in_place(3, text);
      insert->run();
    } catch (const db::Error& e) {
      fail("Unable to save master data", e);
    }
  }
}

// Used where a damaged record must stop the load; parse_stored_json is the variant that reports it
// without throwing.
Json decode_cached_payload(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    fail("Cached master data is invalid", e);
  }
}

// Nullopt means text that is not JSON. The text `null` is valid and gives a value that holds null.
std::optional<Json> parse_stored_json(std::string_view text) {
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Builds the whole array in memory in id order; one unreadable payload fails the entire load. An
// unknown scope gives an empty array.
Json load_master_records(db::Connection& c, RecordTable table, const std::string& scope) {
  Json out = Json::array();
  try {
    db::Statement s =
        c.prepare(std::string("SELECT payload_json FROM ") + table_name(table) + " WHERE scope = ? ORDER BY id");
    s.bind_text(1, scope);
    while (s.step()) out.push_back(decode_cached_payload(s.column_text_view(0)));
  } catch (const db::Error& e) {
    fail("Unable to read cached master data", e);
  }
  return out;
}

namespace {

// The fast check decides only the easy case; the full reader has the last word.
bool is_valid_record(std::string_view text) { return is_valid_json(text) || Json::accept(text.begin(), text.end()); }

// Index of the first record that is not JSON, or spans.size(). A large table is
// checked on several threads, each on a run of records in id order.
std::size_t first_invalid_record(const std::string& out, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  const auto bad_in = [&](std::size_t from, std::size_t to) {
    // Stops at the first bad record of its range; spans.size() stands for none found, which is
    // larger than any real index.
    for (std::size_t i = from; i < to; ++i)
      if (!is_valid_record(std::string_view(out).substr(spans[i].first, spans[i].second))) return i;
    return spans.size();
  };
  constexpr std::size_t kPerThread = 4096;
  // At most four workers, and fewer when there are under 4096 records for each: 10,000 records
  // give 10000 / 4096 = 2, while anything below 8192 stays on this thread. hardware_concurrency
  // may return 0, hence the max with 1.
  const std::size_t workers =
      std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()), spans.size() / kPerThread});
  if (workers <= 1) return bad_in(0, spans.size());
  std::vector<std::size_t> found(workers, spans.size());
  std::vector<std::thread> threads;
  // Rounded up so that no record is left over: 10,001 records on two workers give ranges of 5001
  // and 5000.
  const std::size_t per = (spans.size() + workers - 1) / workers;
  for (std::size_t w = 1; w < workers; ++w)
    threads.emplace_back([&, w] { found[w] = bad_in(w * per, std::min(spans.size(), (w + 1) * per)); });
  // The calling thread checks the first range itself. Each worker writes only its own slot of
  // `found`, so no lock is needed.
  found[0] = bad_in(0, std::min(spans.size(), per));
  for (std::thread& t : threads) t.join();
  // Each range reports its own first bad record, so the smallest index is the first in the whole
  // table.
  return *std::min_element(found.begin(), found.end());
}

}  // namespace

// One unit of work for the thread. `spans` holds the offset and length of each record within
// `bytes`; with `is_run` false, the bytes are plain text that goes out unchecked.
struct RecordRuns::Item {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::string key;
  bool lead = false;
  bool is_run = false;
};

// The mutex guards everything here except the thread handle. The one condition variable wakes both
// the worker, when there is work or it must stop, and finish(), when the work is done or has
// failed.
struct RecordRuns::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Item> queue;
  bool done = false;
  // False while the worker handles an item outside the lock; an empty queue alone does not mean
  // that everything has gone out.
  bool idle = true;
  std::exception_ptr failure;
  std::thread thread;
};

RecordRuns::RecordRuns(std::size_t first_bytes, std::size_t part_bytes, PutRun put_run, PutText put_text)
    : first(first_bytes), part(part_bytes), put_run_(std::move(put_run)), put_text_(std::move(put_text)),
      state_(std::make_unique<State>()) {
  // Started in the constructor's body, when every member that work() uses has been set.
  state_->thread = std::thread([this] { work(); });
}

// Drops what is still queued, lets the item in hand end, and waits for the thread. Callers that
// need everything delivered call finish() first.
RecordRuns::~RecordRuns() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->done = true;
    state_->queue.clear();
    state_->changed.notify_all();
  }
  state_->thread.join();
}

void RecordRuns::push(Item item) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // After a failure, later items are dropped without a word; the error comes out of finish().
  if (state_->failure) return;
  state_->queue.push_back(std::move(item));
  state_->changed.notify_all();
}

void RecordRuns::text(std::string bytes) {
  if (!bytes.empty()) push({std::move(bytes), {}, {}, false, false});
}

void RecordRuns::run(std::string bytes, std::vector<std::pair<std::size_t, std::size_t>> spans, const std::string& key,
                     bool lead) {
  any_ = true;
  push({std::move(bytes), std::move(spans), key, lead, true});
}

bool RecordRuns::failed() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return static_cast<bool>(state_->failure);
}

// Blocks until every queued item has been handled or one has failed, then rethrows the failure on
// the calling thread.
void RecordRuns::finish() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->failure || (state_->queue.empty() && state_->idle); });
  if (state_->failure) std::rethrow_exception(state_->failure);
}

// Takes items one at a time in the order they were queued, so text and runs reach the sinks in
// that order. The lock is released during the checking and sending, so the reader can go on
// queueing.
void RecordRuns::work() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (;;) {
    state_->changed.wait(lock, [&] { return state_->done || !state_->queue.empty(); });
    // Waking with an empty queue can only mean that `done` is set.
    if (state_->queue.empty()) return;
    Item item = std::move(state_->queue.front());
    state_->queue.pop_front();
    state_->idle = false;
    lock.unlock();
    std::exception_ptr failure;
    if (item.is_run) {
      const std::size_t bad = first_invalid_record(item.bytes, item.spans);
      if (bad < item.spans.size()) {
        try {
          // The check gives only an index, so the bad record is decoded again for the error it
          // throws.
          decode_cached_payload(std::string_view(item.bytes).substr(item.spans[bad].first, item.spans[bad].second));
        } catch (...) {
          failure = std::current_exception();
        }
      }
      if (!failure) put_run_(std::move(item.bytes), item.key, item.lead);
    } else {
      put_text_(item.bytes);
    }
    lock.lock();
    state_->idle = true;
    if (failure) {
      state_->failure = failure;
      // Nothing queued behind the bad run may go out.
      state_->queue.clear();
    }
    state_->changed.notify_all();
  }
}

// Appends the table's records to `out` as a JSON array, copying the stored text without building
// values. Without `runs`, the whole array stays in `out` and is checked at the end. With `runs`,
// full runs go to the worker, and `out` finally holds just the closing bracket, or the whole array
// if it never reached the first run's size.
void append_master_records_text(db::Connection& c, RecordTable table, const std::string& scope, std::string& out,
                                ReplyArray* array, RecordRuns* runs) {
  if (array) array->open = out.size();
  out.push_back('[');
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // One bad record fails the whole load, with the reader's own error for the first of them.
  const auto check = [&] {
    const std::size_t bad = first_invalid_record(out, spans);
    if (bad < spans.size()) decode_cached_payload(std::string_view(out).substr(spans[bad].first, spans[bad].second));
  };
  const std::string key = array ? array->key : std::string();
  // Start of the current run within `out`. Before the first cut, the caller's earlier text and the
  // opening bracket lie ahead of it; after a cut it is 0.
  std::size_t run_from = out.size();
  bool cut_any = false;
  bool first = true;
  // The run that is read now goes at this many bytes.
  std::size_t run_size = runs ? runs->first : 0;
  std::size_t room = 0;
  // Sends the records read since the last run; what came before them in `out` goes ahead as text.
  const auto cut = [&] {
    // Offsets must count from the start of the run. If `out` was `{"a":` on entry, run_from is 6,
    // so those six bytes go as text and the first record's offset drops from 6 to 0.
    if (run_from > 0) {
      runs->text(out.substr(0, run_from));
      for (auto& span : spans) span.first -= run_from;
      out.erase(0, run_from);
    }
    // cut_any is still false for the first run. Every later run starts with the comma written
    // before its first record, and the flag passes that on.
    runs->run(std::move(out), std::move(spans), key, cut_any);
    out = std::string();
    spans = {};
    cut_any = true;
    run_from = 0;
  };
  try {
    // Room for every record at once, from the count and the first records'
    // size: growing the text step by step would copy it and touch new memory
    // each time. Never more than the whole database holds. Records sent on in
    // runs need room for one run only.
    db::Statement count = c.prepare(std::string("SELECT count(*) FROM ") + table_name(table) + " WHERE scope = ?");
    count.bind_text(1, scope);
    const auto rows = static_cast<std::size_t>(count.step() ? std::max<std::int64_t>(0, count.column_int64(0)) : 0);
    const auto pragma = [&](const char* sql) {
      db::Statement p = c.prepare(sql);
      return static_cast<std::size_t>(p.step() ? std::max<std::int64_t>(0, p.column_int64(0)) : 0);
    };
    // Pages times page size gives the size of the database, used as a ceiling for the estimate
    // below.
    const std::size_t database_bytes = pragma("PRAGMA page_count") * pragma("PRAGMA page_size");
    spans.reserve(runs ? 0 : rows);
    if (array && !runs) array->commas.reserve(rows);
    constexpr std::size_t kSampled = 64;
    const std::size_t start = out.size();
    db::Statement s =
        c.prepare(std::string("SELECT payload_json FROM ") + table_name(table) + " WHERE scope = ? ORDER BY id");
    s.bind_text(1, scope);
    std::size_t seen = 0;
    while (s.step()) {
      const std::string_view text = s.column_text_view(0);
      if (!first) {
        if (array) array->commas.push_back(out.size());
        out.push_back(',');
      }
      first = false;
      spans.emplace_back(out.size(), text.size());
      out.append(text);
      // Estimates the rest from the first 64 records, plus a quarter and 4096 bytes. With 1064
      // rows and no runs, 12,800 bytes so far give an average of 201 and room for 1000 * 201 / 4 *
      // 5 + 4096 = 255,346 more, unless the database is smaller. With runs, the room is held to a
      // part and a quarter.
      if (++seen == kSampled && rows > kSampled) {
        const std::size_t average = (out.size() - start) / kSampled + 1;
        const std::size_t left = (rows - kSampled) * average / 4 * 5 + 4096;
        room = std::min({database_bytes, left, runs ? runs->part + runs->part / 4 : left});
        out.reserve(out.size() + std::min(room, runs ? run_size + run_size / 4 : room));
      }
      // Tested after a whole record, so a run is never cut inside one, though it may exceed its
      // size by part of the last record.
      if (runs && out.size() - run_from >= run_size) {
        // Reading on would be wasted once a run has proved invalid; finish() gives the error.
        if (runs->failed()) break;
        cut();
        run_size = runs->part;
        out.reserve(room);
      }
    }
  } catch (const db::Error& e) {
    fail("Unable to read cached master data", e);
  }
  // Records that never left `out` are checked here; those in runs are checked by the worker.
  if (!cut_any) check();
  // The records left after the last full run go as a shorter one, so they are checked too.
  if (cut_any && out.size() > run_from) cut();
  // The position is recorded only when nothing was cut, as the array then still lies whole in
  // `out`.
  if (array && !cut_any) array->close = out.size();
  out.push_back(']');
}

// Ids without a row are passed over silently, and an empty list touches nothing.
void delete_master_records(db::Connection& c, RecordTable table, const std::string& scope,
                           const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return;
  try {
    db::Statement s = c.prepare(std::string("DELETE FROM ") + table_name(table) + " WHERE scope = ? AND id = ?");
    for (const std::int64_t id : ids) {
      s.reset(false);
      s.bind_text(1, scope);
      s.bind_int64(2, id);
      s.run();
    }
  } catch (const db::Error& e) {
    fail("Unable to remove stale master data", e);
  }
}

// Keeps one row for each scope and overwrites it. The cursors are stored as given, without a check
// that they move forward.
void save_master_checkpoint(db::Connection& c, const std::string& scope, const MasterCheckpoint& checkpoint,
                            const std::string& loaded_at) {
  try {
    db::Statement s = c.prepare(
        "INSERT INTO master_checkpoints (scope, global_cursor, store_cursor, loaded_at) VALUES (?, ?, ?, ?) ON "
        "CONFLICT(scope) DO UPDATE SET global_cursor = excluded.global_cursor, store_cursor = excluded.store_cursor, "
        "loaded_at = excluded.loaded_at");
    s.bind_text(1, scope);
    s.bind_int64(2, checkpoint.global_cursor);
    s.bind_int64(3, checkpoint.store_cursor);
    s.bind_text(4, loaded_at);
    s.run();
  } catch (const db::Error& e) {
    fail("Unable to save the master-data checkpoint", e);
  }
}

void save_master_context(db::Connection& c, const std::string& scope, const Json& settings, const Json& permissions) {
  constexpr const char* kSentence = "Unable to save master-data settings and permissions";
  std::string settings_text, permissions_text;
  // Both texts are encoded before the database is touched, so an encoding error leaves the stored
  // pair as it was.
  try {
    settings_text = encode_json(settings);
    permissions_text = encode_json(permissions);
  } catch (const Json::exception& e) {
    fail(kSentence, e);
  }
  try {
    db::Statement s = c.prepare(
        "INSERT INTO master_context (scope, settings_json, permissions_json) VALUES (?, ?, ?) ON CONFLICT(scope) DO "
        "UPDATE SET settings_json = excluded.settings_json, permissions_json = excluded.permissions_json");
    s.bind_text(1, scope);
    s.bind_text(2, settings_text);
    s.bind_text(3, permissions_text);
    s.run();
  } catch (const db::Error& e) {
    fail(kSentence, e);
  }
}

namespace {

// Deletes the scope's rows of a table (those `keep` does not name). When the
// table holds nothing else, it is emptied whole: its pages are freed at once
// instead of each row being taken out of the tree and the pages rewritten.
bool only_scope_rows(db::Connection& c, const char* table, const std::string& scope, const char* keep) {
  // Two ranges instead of `<>` let SQLite search the primary key, which begins with scope, on
  // either side of this one. An empty table also counts as holding only this scope.
  std::string others = std::string("SELECT 1 FROM ") + table + " WHERE scope < ?1 UNION ALL SELECT 1 FROM " + table +
                       " WHERE scope > ?1";
  // `keep` is SQL text placed in the statement, so it must be a condition fixed in the code. One
  // row that it matches is enough to rule out emptying the table.
  if (keep) others += std::string(" UNION ALL SELECT 1 FROM ") + table + " WHERE scope = ?1 AND " + keep;
  db::Statement probe = c.prepare(others + " LIMIT 1");
  probe.bind_text(1, scope);
  return !probe.step();
}

void delete_scope_rows(db::Connection& c, const char* table, const std::string& scope, const char* keep) {
  if (only_scope_rows(c, table, scope, keep)) {
    c.exec(std::string("DELETE FROM ") + table);
    return;
  }
  // Reached when other scopes or kept rows share the table, so only this scope's remaining rows
  // may go.
  std::string sql = std::string("DELETE FROM ") + table + " WHERE scope = ?";
  if (keep) sql += std::string(" AND NOT (") + keep + ")";
  db::Statement s = c.prepare(sql);
  s.bind_text(1, scope);
  s.run();
}

}  // namespace

bool holds_only_scope(db::Connection& c, const char* table, const std::string& scope) {
  return only_scope_rows(c, table, scope, nullptr);
}

void delete_live_records(db::Connection& c, RecordTable table, const std::string& scope) {
  // Customers and doctors with ids from this floor up survive the replacement; products have no
  // such rows. The string is static, so the pointer taken from it stays valid.
  static const std::string kLocalProfiles = "id >= " + std::to_string(kLocalProfileIdFloor);
  try {
    delete_scope_rows(c, table_name(table), scope, table == RecordTable::Products ? nullptr : kLocalProfiles.c_str());
  } catch (const db::Error& e) {
    fail("Unable to replace the master-data cache", e);
  }
}

// Removes the scope's staged records together with its stage row, so no progress mark is left
// pointing at rows that are gone. The four deletes hold together only inside the caller's
// transaction.
void clear_bootstrap_progress(db::Connection& c, const std::string& scope) {
  constexpr const char* kTables[] = {"master_bootstrap_customers", "master_bootstrap_doctors",
                                     "master_bootstrap_products", "master_bootstrap_stages"};
  try {
    for (const char* table : kTables) delete_scope_rows(c, table, scope, nullptr);
  } catch (const db::Error& e) {
    fail("Unable to clear master-data bootstrap progress", e);
  }
}

}  // namespace talvex::master

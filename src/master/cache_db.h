#pragma once
// The master-data cache in desktop-pos.db: opening it and the row operations
// the commands are built from. Every operation throws Failure with the
// command's error text; a command's transaction rolls back when it unwinds.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/reply.h"
#include "db/sqlite.h"
#include "master/master_types.h"
#include "master/record_text.h"

namespace talvex::master {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Customers and doctors from this id on were created on this register.
constexpr std::int64_t kLocalProfileIdFloor = 1000000000000;

enum class RecordTable {
  Customers,
  Doctors,
  Products,
  BootstrapCustomers,
  BootstrapDoctors,
  BootstrapProducts,
};

// The fixed table name; never built from a request.
const char* table_name(RecordTable table);
// Its CREATE statement as opening the cache runs it; every record table has the same columns and key.
const char* record_table_schema(RecordTable table);

// One connection to desktop-pos.db (WAL, busy time-out), the nine tables present.
// Its commits leave the write-ahead log as it is: copying it into the file
// is checkpoint_master_cache's (master_commands.h), once the command has replied.
db::Connection open_master_cache();

// Writers take the write lock at once so that a second writer waits in the
// busy handler instead of failing when it first reads and then writes.
// A failure to begin gives the database error's text alone.
// What the server holds anyway (pages, deltas, a full replacement) may be
// committed without waiting for the disk: a power cut can then undo the last
// commits, never leave half of one. Profiles made on this register cannot.
enum class Durability { Synced, ServerHasIt };
db::Transaction begin_write(db::Connection& c, Durability durability = Durability::Synced);
db::Transaction begin_read(db::Connection& c);
// Raised by every begin_write in its transaction (0 before the first write):
// equal numbers in two reads mean no write committed between them.
std::int64_t read_write_serial(db::Connection& c);

// Compact, key-sorted JSON text.
std::string encode_json(const Json& value);
// The record's "id": a JSON integer from 1 to 2^63-1, else none.
std::optional<std::int64_t> record_id(const Json& record);

void upsert_master_records(db::Connection& c, RecordTable table, const std::string& scope, const Json& records);
// The same for records given as their stored text or as values.
void upsert_master_records(db::Connection& c, RecordTable table, const std::string& scope, const RecordItems& records);
Json load_master_records(db::Connection& c, RecordTable table, const std::string& scope);
// The same records appended to `out` as one JSON array text, each checked
// to be valid JSON but never built into a tree.
// `array`, when given, learns where the records' array and the commas between them are in `out`.
// With `runs`, the records go there instead in runs: the first of each table
// once about `runs->first` bytes of them are read, the others at about
// `runs->part`. Whatever `out` held before a table's first run goes ahead of
// it as text. A table that made no run stays in `out` whole; in one that did,
// the last records go as a run too, and `out` holds only the closing ']'.
class RecordRuns {
 public:
  using PutRun = std::function<void(std::string bytes, const std::string& key, bool lead)>;
  using PutText = std::function<void(std::string_view text)>;
  RecordRuns(std::size_t first, std::size_t part, PutRun put_run, PutText put_text);
  ~RecordRuns();
  RecordRuns(const RecordRuns&) = delete;
  RecordRuns& operator=(const RecordRuns&) = delete;

  const std::size_t first;
  const std::size_t part;

  // In order: text, and runs of records whose spans (offset, size) in `bytes` are
  // checked on the sender's thread, while the next run is read, before it goes.
  void text(std::string bytes);
  void run(std::string bytes, std::vector<std::pair<std::size_t, std::size_t>> spans, const std::string& key, bool lead);
  bool any() const { return any_; }
  // True once a run held a record that is not JSON: nothing goes after it.
  bool failed() const;
  // Waits until everything went; throws the first bad record's Failure.
  void finish();

 private:
  struct Item;
  void work();
  void push(Item item);

  PutRun put_run_;
  PutText put_text_;
  bool any_ = false;
  struct State;
  std::unique_ptr<State> state_;
};
void append_master_records_text(db::Connection& c, RecordTable table, const std::string& scope, std::string& out,
                                ReplyArray* array = nullptr, RecordRuns* runs = nullptr);
void delete_master_records(db::Connection& c, RecordTable table, const std::string& scope,
                           const std::vector<std::int64_t>& ids);
void save_master_checkpoint(db::Connection& c, const std::string& scope, const MasterCheckpoint& checkpoint,
                            const std::string& loaded_at);
void save_master_context(db::Connection& c, const std::string& scope, const Json& settings, const Json& permissions);
// True when every row of the table belongs to the scope (throws db::Error).
bool holds_only_scope(db::Connection& c, const char* table, const std::string& scope);
// A live table's rows of the scope, except local customer and doctor profiles.
void delete_live_records(db::Connection& c, RecordTable table, const std::string& scope);
void clear_bootstrap_progress(db::Connection& c, const std::string& scope);
Json decode_cached_payload(std::string_view text);

// Parses stored JSON text; none when it does not parse.
std::optional<Json> parse_stored_json(std::string_view text);

// Runs a command body: a Failure becomes the error reply.
template <class Body>
CommandReply run_command(Body&& body) {
  try {
    return CommandReply::success(body());
  } catch (const Failure& e) {
    return CommandReply::failure(e.what());
  }
}

}  // namespace talvex::master

/*
 * Wraps SQLite's C handles in owning, movable C++ objects and reports failures as Error
 * exceptions. A Connection prepares Statements; a Statement is bound, stepped, then read through
 * getters that insist on the stored type. A Transaction issues BEGIN on its Connection and rolls
 * back on destruction unless commit succeeded. It keeps a reference to that Connection, which must
 * therefore outlive it and stay in place.
 */
#include "db/sqlite.h"

#include <sqlite3.h>

#include <climits>
#include <utility>

namespace talvex::db {
namespace {

// Call this right after the failing call, because later calls on the connection replace its
// message. The mask cuts an extended code to its primary one: 517 (SQLITE_BUSY_SNAPSHOT) becomes 5
// (SQLITE_BUSY).
[[noreturn]] void fail(sqlite3* db, int rc) {
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw Error(rc & 0xff, msg ? msg : sqlite3_errstr(rc));
}

// SQLite takes these lengths as int and reads a negative one as "up to the first NUL", so a
// wrapped size would change the meaning.
int checked_size(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw Error(SQLITE_TOOBIG, "string or blob too big");
  return static_cast<int>(size);
}

ColumnType type_of(int t) {
  switch (t) {
    case SQLITE_INTEGER: return ColumnType::Integer;
    case SQLITE_FLOAT: return ColumnType::Float;
    case SQLITE_TEXT: return ColumnType::Text;
    case SQLITE_BLOB: return ColumnType::Blob;
    default: return ColumnType::Null;
  }
}

}  // namespace

const char* column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Integer: return "integer";
    case ColumnType::Float: return "real";
    case ColumnType::Text: return "text";
    case ColumnType::Blob: return "blob";
    case ColumnType::Null: return "null";
  }
  return "unknown";
}

// NOMUTEX turns off SQLite's per-connection lock, so two threads must not use one connection at
// the same time.
int default_open_flags() { return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX; }
// Without CREATE, a missing file is an error instead of a new empty database.
int existing_file_open_flags() { return SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX; }

// ---- Connection ----

Connection Connection::open(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.string().c_str(), &db, flags ? flags : default_open_flags(), nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. Its message is copied first,
    // because closing the handle frees it.
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Error(rc & 0xff, msg);
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// The moved-from object is left with null, which sqlite3_close_v2 accepts as a no-op.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// The v2 close waits for statements that are still open, so a Statement destroyed later can still
// finalize.
Connection::~Connection() { sqlite3_close_v2(db_); }

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count() > INT_MAX ? INT_MAX : static_cast<int>(timeout.count());
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) fail(db_, rc);
}

void Connection::enable_wal() {
  Statement s = prepare("PRAGMA journal_mode=WAL");
  std::string mode;
  if (s.step() && s.column_type(0) == ColumnType::Text) mode = s.column_text(0);
  s.run();
  if (mode != "wal") throw Error(SQLITE_ERROR, "journal mode stays \"" + mode + "\" instead of \"wal\"");
}

// Result rows are dropped. If a later statement fails, the earlier ones keep their effect unless a
// transaction surrounds them.
void Connection::exec(std::string_view sql) {
  // Through prepare so every statement sees the same error handling.
  std::string_view rest = sql;
  while (!rest.empty()) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, rest.data(), checked_size(rest.size()), &stmt, &tail);
    if (rc != SQLITE_OK) fail(db_, rc);
    // Each prepare compiles one statement and sets tail behind it: for "A; B" the next round
    // starts after the first semicolon.
    rest.remove_prefix(static_cast<std::size_t>(tail - rest.data()));
    if (!stmt) continue;  // blank or comment
    // Takes ownership before running, so the statement is finalized even when run throws.
    Statement s(db_, stmt);
    s.run();
  }
}

// Compiles only the first statement in sql. Blank or comment-only text yields no statement and
// throws, so the returned object holds a real handle.
Statement Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), checked_size(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
  if (!stmt) throw Error(SQLITE_MISUSE, "empty statement");
  return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) fail(db_, rc);
}

// Parameter indexes start at 1, unlike column indexes, which start at 0.
void Statement::bind_int64(int index, std::int64_t value) { check_bind(sqlite3_bind_int64(stmt_, index, value)); }
void Statement::bind_double(int index, double value) { check_bind(sqlite3_bind_double(stmt_, index, value)); }
// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller may release them at once.
void Statement::bind_text(int index, std::string_view value) {
  check_bind(sqlite3_bind_text(stmt_, index, value.data(), checked_size(value.size()), SQLITE_TRANSIENT));
}
// SQLite keeps only the pointer: the bytes must stay alive and unchanged until the parameter is
// bound again, cleared, or the statement is finalized. A reset without clear keeps the pointer.
void Statement::bind_text_in_place(int index, std::string_view value) {
  check_bind(sqlite3_bind_text(stmt_, index, value.data(), checked_size(value.size()), SQLITE_STATIC));
}
void Statement::bind_blob(int index, const void* data, std::size_t size) {
  // A null pointer would bind SQL NULL, so an empty blob passes a non-null one with length 0.
  check_bind(sqlite3_bind_blob(stmt_, index, size ? data : "", checked_size(size), SQLITE_TRANSIENT));
}
void Statement::bind_null(int index) { check_bind(sqlite3_bind_null(stmt_, index)); }
int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

// True means a row is ready to read, false means the statement is done; other codes, a busy
// database included, throw.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

void Statement::run() {
  while (step()) {
  }
}

// SQLite keeps bound values across a reset, so they carry over to the next run unless clear is
// set.
void Statement::reset(bool clear) {
  sqlite3_reset(stmt_);  // its code repeats the last step's error, already reported
  if (clear) sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

ColumnType Statement::column_type(int index) const { return type_of(sqlite3_column_type(stmt_, index)); }
bool Statement::column_is_null(int index) const { return column_type(index) == ColumnType::Null; }

// SQLite's getters would silently convert; this refuses instead. An integer 5 read through
// column_double throws, and so does NULL, so test column_is_null first where NULL can occur.
void Statement::expect(int index, ColumnType want) const {
  if (index < 0 || index >= column_count()) {
    throw Error(SQLITE_RANGE, "column index " + std::to_string(index) + " out of range");
  }
  const ColumnType got = column_type(index);
  if (got != want) {
    throw Error(SQLITE_MISMATCH, "column " + column_name(index) + " holds " + column_type_name(got) + ", expected " +
                                     column_type_name(want));
  }
}

std::int64_t Statement::column_int64(int index) const {
  expect(index, ColumnType::Integer);
  return sqlite3_column_int64(stmt_, index);
}

double Statement::column_double(int index) const {
  expect(index, ColumnType::Float);
  return sqlite3_column_double(stmt_, index);
}

std::string Statement::column_text(int index) const { return std::string(column_text_view(index)); }

// The view points into SQLite's own memory and ends with the next step, reset or finalize;
// column_text returns a copy that lasts.
std::string_view Statement::column_text_view(int index) const {
  expect(index, ColumnType::Text);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked after the text pointer, so the count is for the UTF-8 form just fetched.
  const int n = sqlite3_column_bytes(stmt_, index);
  if (!p) {
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) throw Error(SQLITE_NOMEM, "out of memory");
    return {};
  }
  return {p, static_cast<std::size_t>(n)};
}

std::vector<unsigned char> Statement::column_blob(int index) const {
  expect(index, ColumnType::Blob);
  const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
  const int n = sqlite3_column_bytes(stmt_, index);
  // SQLite returns null for a zero-length blob.
  if (!p) return {};
  return {p, p + n};
}

// ---- Transaction ----

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
  // IMMEDIATE takes the write lock now; plain BEGIN waits until a statement needs a lock. If this
  // throws, active_ is not set and no rollback is owed.
  connection_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  active_ = true;
}

Transaction::~Transaction() { rollback(); }

void Transaction::commit() {
  if (!active_) throw Error(SQLITE_MISUSE, "no transaction is active");
  // Autocommit being on means no transaction is open any more. After a busy COMMIT it is still
  // off, so active_ stays true and the caller can retry or let the destructor roll back.
  try {
    connection_.exec("COMMIT");
  } catch (...) {
    // A failed commit may already have ended the transaction itself.
    if (sqlite3_get_autocommit(connection_.handle())) active_ = false;
    throw;
  }
  active_ = false;
}

// Runs from the destructor, so it calls sqlite3_exec directly and ignores the result rather than
// using the throwing exec.
void Transaction::rollback() noexcept {
  if (!active_) return;
  active_ = false;
  // Some errors, such as a full disk, can make SQLite roll back by itself; there is then nothing
  // left to undo.
  if (!sqlite3_get_autocommit(connection_.handle())) {
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace talvex::db

#pragma once
// A small RAII layer over the SQLite 3 C API: one connection, prepared
// statements bound by index, typed column reads that refuse a value stored
// under another type, and transactions that roll back unless committed.
// Every failure throws db::Error carrying sqlite3_errmsg's text.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace talvex::db {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  // The primary result code (SQLITE_BUSY, SQLITE_MISMATCH for a typed read ...).
  int code() const { return code_; }

 private:
  int code_;
};

// The storage class of one column value, as SQLite keeps it.
enum class ColumnType { Integer, Float, Text, Blob, Null };

const char* column_type_name(ColumnType t);

// Open flags: read-write, create when missing, the connection used by one
// thread at a time.
int default_open_flags();
// The same, for a file that must already exist.
int existing_file_open_flags();

class Statement;

class Connection {
 public:
  // Opens (flags as for sqlite3_open_v2; default_open_flags() when 0).
  static Connection open(const std::filesystem::path& path, int flags = 0);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  void set_busy_timeout(std::chrono::milliseconds timeout);
  // journal_mode=WAL; fails when the database stays in another mode.
  void enable_wal();

  // Runs SQL that returns no rows needed (one or more statements, no parameters).
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql);

  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  std::string last_error() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Texts and blobs are copied.
  void bind_int64(int index, std::int64_t value);
  void bind_double(int index, double value);
  void bind_text(int index, std::string_view value);
  // Not copied: the text must stay unchanged until the statement is reset.
  void bind_text_in_place(int index, std::string_view value);
  void bind_blob(int index, const void* data, std::size_t size);
  void bind_null(int index);
  int parameter_count() const;

  // true: a row is ready; false: the statement is done. Throws on failure.
  bool step();
  // Steps to completion, ignoring rows.
  void run();
  // Ready to run again; with clear, the bindings go back to null.
  void reset(bool clear = true);

  // Columns are numbered from 0 and valid while a row is ready.
  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;
  bool column_is_null(int index) const;
  // Each throws Error(SQLITE_MISMATCH) unless the value is stored as that type.
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_text(int index) const;
  // Valid until the next step, reset or destruction.
  std::string_view column_text_view(int index) const;
  std::vector<unsigned char> column_blob(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void check_bind(int rc) const;
  void expect(int index, ColumnType want) const;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN on construction, ROLLBACK on destruction unless commit() succeeded.
class Transaction {
 public:
  enum class Mode { Deferred, Immediate };

  explicit Transaction(Connection& connection, Mode mode = Mode::Deferred);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // The moved-from transaction no longer ends anything.
  Transaction(Transaction&& other) noexcept : connection_(other.connection_), active_(other.active_) {
    other.active_ = false;
  }
  ~Transaction();

  void commit();
  void rollback() noexcept;
  bool active() const { return active_; }

 private:
  Connection& connection_;
  bool active_ = false;
};

}  // namespace talvex::db

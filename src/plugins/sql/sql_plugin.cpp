/*
 * Serves the page's SQL commands on the local database through SQLite. Calls are queued to a pool
 * with a single thread, which opens connections, runs statements and answers each invocation, so
 * the connection map and the refusal text need no lock. A database must be loaded before it can be
 * queried, and preloading is queued ahead of any page command. An authorizer set on each
 * connection turns down statements that reach outside the database and leaves its reason in a
 * shared string, which the error reply then picks up.
 */
#include "plugins/sql/sql_plugin.h"

#include <sqlite3.h>

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "db/sqlite.h"
#include "paths/app_paths.h"
#include "plugins/sql/sql_values.h"

namespace talvex {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The page's SQL reaches its own database only: nothing that attaches or
// detaches a database (VACUUM INTO attaches its target) or opens another file.
int authorize(void* refused, int action, const char* a, const char* b, const char*, const char*) {
  // SQLite calls this while it compiles a statement, so a denied one fails in prepare and never
  // runs. The pointer is the plugin's refused_, handed over in open.
  auto& why = *static_cast<std::string*>(refused);
  switch (action) {
    case SQLITE_ATTACH:
      why = "it would open another database file";
      return SQLITE_DENY;
    case SQLITE_DETACH:
      why = "it would detach a database";
      return SQLITE_DENY;
    case SQLITE_FUNCTION:
      if (b && sqlite3_stricmp(b, "load_extension") == 0) {
        why = "it would load a library file";
        return SQLITE_DENY;
      }
      break;
    case SQLITE_PRAGMA:
      if (a && (sqlite3_stricmp(a, "temp_store_directory") == 0 || sqlite3_stricmp(a, "data_store_directory") == 0)) {
        why = "it would move the database's files to another folder";
        return SQLITE_DENY;
      }
      break;
  }
  return SQLITE_OK;
}

// One thread owns every connection: each handle runs one statement at a
// time, in the order the page sent them.
class SqlPlugin {
 public:
  // One thread gives the order, and the negative expiry keeps that thread alive while idle.
  explicit SqlPlugin(const AppConfig& config) : allowed_(config.sql_preload) {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
  }
  // Queued work uses this object, so it has to finish before the members go.
  ~SqlPlugin() { pool_.waitForDone(); }

  void post(std::string command, Invocation inv) {
    pool_.start([this, command = std::move(command), inv = std::move(inv)] { handle(command, inv); });
  }

  void preload() {
    pool_.start([this] {
      for (const auto& name : allowed_) {
        std::string error;
        open(name, error);  // a failure here is reported again by the page's own load
      }
    });
  }

 private:
  static std::string bad(const std::string& command, const std::string& what) {
    return "invalid args for plugin:sql|" + command + ": " + what;
  }

  // Exceptions are turned into a rejection here; past this point they would leave the pool's
  // thread with the page still waiting for an answer.
  void handle(const std::string& command, const Invocation& inv) {
    try {
      if (command == "load") return load(inv);
      if (command == "execute") return run(inv, false);
      if (command == "select") return run(inv, true);
      if (command == "close") return close(inv);
      inv.reject("plugin:sql|" + command + " is not supported by this host");
    } catch (const std::exception& e) {
      inv.reject(e.what());
    }
  }

  // A name must be both in the configured list and equal to the one fixed name. The pointer
  // returned stays valid while other entries come and go, as map nodes don't move, but not after
  // close erases the entry.
  db::Connection* open(const std::string& name, std::string& error) {
    if (auto it = connections_.find(name); it != connections_.end()) return &it->second;
    // Only the configured database, which resolves to the master-data cache file.
    if (std::find(allowed_.begin(), allowed_.end(), name) == allowed_.end() || name != "sqlite:desktop-pos.db") {
      error = "database " + name + " cannot be loaded: only sqlite:desktop-pos.db is available";
      return nullptr;
    }
    try {
      std::error_code ec;
      // The error code is not looked at: if the folder can't be made, opening the file fails next
      // and gives the message.
      std::filesystem::create_directories(database_path().parent_path(), ec);
      auto c = db::Connection::open(database_path());
      c.set_busy_timeout(std::chrono::milliseconds(15000));
      c.enable_wal();
      // With no attached databases allowed, ATTACH fails by this limit as well as by the
      // authorizer.
      sqlite3_limit(c.handle(), SQLITE_LIMIT_ATTACHED, 0);
      // SQLite keeps the address of refused_, so the plugin must stay in place while a connection
      // is open. The member is declared before the connections and therefore outlives them.
      sqlite3_set_authorizer(c.handle(), authorize, &refused_);
      return &connections_.emplace(name, std::move(c)).first->second;
    } catch (const std::exception& e) {
      error = "error opening database " + name + ": " + e.what();
      return nullptr;
    }
  }

  // On false the invocation has already been rejected, so the caller must return without answering
  // again.
  bool db_arg(const Invocation& inv, const std::string& command, std::string& name) {
    auto it = inv.args.find("db");
    if (it == inv.args.end() || !it->is_string()) {
      inv.reject(bad(command, "`db` must be the database text"));
      return false;
    }
    name = it->get<std::string>();
    return true;
  }

  void load(const Invocation& inv) {
    std::string name, error;
    if (!db_arg(inv, "load", name)) return;
    if (!open(name, error)) return inv.reject(error);
    inv.reply(CommandReply::success(name));
  }

  void close(const Invocation& inv) {
    auto it = inv.args.find("db");
    // A missing or null name closes every connection, and succeeds even when none is open.
    if (it == inv.args.end() || it->is_null()) {
      connections_.clear();
      return inv.reply(CommandReply::success());
    }
    if (!it->is_string()) return inv.reject(bad("close", "`db` must be the database text"));
    if (connections_.erase(it->get<std::string>()) == 0)
      return inv.reject("database " + it->get<std::string>() + " is not loaded");
    inv.reply(CommandReply::success());
  }

  // Checks the arguments, compiles exactly one statement, binds, then steps to the end. `rows`
  // decides whether the reply is the rows or the pair of affected count and last row id.
  void run(const Invocation& inv, bool rows) {
    const std::string command = rows ? "select" : "execute";
    std::string name;
    if (!db_arg(inv, command, name)) return;
    auto q = inv.args.find("query");
    if (q == inv.args.end() || !q->is_string()) return inv.reject(bad(command, "`query` must be text"));
    Json values = Json::array();
    if (auto v = inv.args.find("values"); v != inv.args.end() && !v->is_null()) {
      if (!v->is_array()) return inv.reject(bad(command, "`values` must be an array"));
      values = *v;
    }
    auto c = connections_.find(name);
    if (c == connections_.end()) return inv.reject("database " + name + " is not loaded");
    sqlite3* db = c->second.handle();

    const std::string& sql = q->get_ref<const std::string&>();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    // Cleared for each statement; otherwise an old refusal would be reported in place of a later,
    // unrelated error.
    refused_.clear();
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK)
      return inv.reject(refusal("error in the query: ", db));
    StatementPtr stmt(raw);
    // Empty text or a lone comment compiles without error but yields no statement.
    if (!stmt) return inv.reject("the query holds no statement");
    // Whatever follows must be blanks or comments: one statement per query.
    const char* end = sql.c_str() + sql.size();
    // Compiling the rest shows what it is without running it. "SELECT 1; -- note" passes, because
    // the comment yields no statement, while "SELECT 1; SELECT 2" yields a second one and is
    // rejected before the first has run.
    while (tail && tail < end) {
      sqlite3_stmt* extra = nullptr;
      const char* next = nullptr;
      const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &extra, &next);
      StatementPtr guard(extra);
      if (rc != SQLITE_OK || extra) return inv.reject("a query may hold only one statement");
      // Without progress the loop would never end.
      if (next == tail) break;
      tail = next;
    }
    std::string error;
    if (!sql::bind_numbered(stmt.get(), values, error)) return inv.reject(error);

    // SQLite's count of changes keeps its value through statements that change no rows. After an
    // UPDATE of 3 rows, a CREATE TABLE would still report 3; comparing the running total shows
    // that nothing changed and gives 0.
    const auto before = sqlite3_total_changes64(db);
    Json out = Json::array();
    for (;;) {
      const int rc = sqlite3_step(stmt.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return inv.reject(refusal("error returned from database: ", db));
      if (!rows) continue;  // PRAGMAs and the like step through their rows
      Json row = Json::object();
      const int n = sqlite3_column_count(stmt.get());
      // Rows are keyed by column name, so of two columns with the same name the later one wins:
      // "SELECT 1 AS a, 2 AS a" gives only 2.
      for (int i = 0; i < n; ++i) row[sqlite3_column_name(stmt.get(), i)] = sql::column_value(stmt.get(), i);
      out.push_back(std::move(row));
    }
    if (rows) return inv.reply(CommandReply::success(std::move(out)));
    const long long affected = sqlite3_total_changes64(db) == before ? 0 : sqlite3_changes64(db);
    // The row id is the connection's latest insert, which may come from an earlier statement; it
    // is 0 before the first.
    inv.reply(CommandReply::success(Json::array({affected, sql::integer_value(sqlite3_last_insert_rowid(db))})));
  }

  std::string refusal(const char* prefix, sqlite3* db) const {
    // The authorizer's reason comes first, since SQLite's own message for a denial doesn't say
    // what was wrong.
    if (!refused_.empty())
      return "the query was refused: " + refused_ + "; the page's SQL reaches only its own database";
    return prefix + std::string(sqlite3_errmsg(db));
  }

  std::string refused_;  // why the authorizer said no, for the statement being run
  std::vector<std::string> allowed_;
  std::map<std::string, db::Connection> connections_;
  QThreadPool pool_;
};

}  // namespace

void register_sql_plugin(Router& router, const AppConfig& config) {
  // The handler's copy of the pointer keeps the plugin alive for as long as the router holds the
  // handler.
  auto plugin = std::make_shared<SqlPlugin>(config);
  plugin->preload();
  router.register_plugin("sql", [plugin](const std::string& cmd, Invocation&& inv) { plugin->post(cmd, std::move(inv)); });
}

}  // namespace talvex

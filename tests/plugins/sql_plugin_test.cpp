// The page's SQL facility on a real desktop-pos.db in a temporary data folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include "config/config.h"
#include "paths/app_paths.h"
#include "plugin_call.h"
#include "plugins/sql/sql_plugin.h"

namespace talvex {
namespace {

using testing_support::call_plugin;
using testing_support::PluginResult;

constexpr const char* kDb = "sqlite:desktop-pos.db";

// Gives each test its own data folder, configuration and router, so tables made in one test do not
// show up in another. Commands go through the router as the page's would, and the reply is what
// the tests judge.
class SqlFacility : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Set before the plugin is registered, because the plugin opens the configured database at
    // start and the file has to land in this test's folder.
    set_app_data_dir_override(dir_.path().toStdString());
    config_ = build_context();
    router_ = std::make_unique<Router>(config_);
    register_sql_plugin(*router_, config_);
  }
  // The router goes first, while the override still holds. The folder itself is removed later,
  // when dir_ is destroyed with the fixture.
  void TearDown() override {
    router_.reset();  // waits for the plugin's thread
    set_app_data_dir_override({});
  }

  PluginResult sql(const std::string& command, Json args) { return call_plugin(*router_, "plugin:sql|" + command, args); }
  // A successful reply is a pair: rows affected, then the last insert id. Rows that the statement
  // yields are not returned.
  PluginResult execute(const std::string& q, Json values = Json::array()) {
    return sql("execute", {{"db", kDb}, {"query", q}, {"values", values}});
  }
  // A successful reply is an array with one object per row, keyed by column name.
  PluginResult select(const std::string& q, Json values = Json::array()) {
    return sql("select", {{"db", kDb}, {"query", q}, {"values", values}});
  }
  // The reply to a load is the database name itself, which later commands pass as db. A failed
  // ASSERT here leaves this helper but not the calling test, which goes on with its next line.
  void load() {
    auto r = sql("load", {{"db", kDb}});
    ASSERT_TRUE(r.ok) << r.value;
    ASSERT_EQ(r.value, kDb);
  }

  QTemporaryDir dir_;
  AppConfig config_;
  std::unique_ptr<Router> router_;
};

TEST_F(SqlFacility, LoadOpensTheCacheFileInWalModeWithTheBusyTimeout) {
  load();
  EXPECT_TRUE(std::filesystem::exists(database_path()));
  EXPECT_EQ(database_path().parent_path(), std::filesystem::path(dir_.path().toStdString()));
  // Asked through the plugin's own connection, since the busy timeout belongs to a connection and
  // could not be read from outside. SQLite names that column timeout.
  EXPECT_EQ(select("PRAGMA journal_mode").value, Json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(select("PRAGMA busy_timeout").value, Json::parse(R"([{"timeout":15000}])"));
  // The page's own start-up statements: PRAGMAs through execute step their rows.
  auto wal = execute("PRAGMA journal_mode = WAL");
  ASSERT_TRUE(wal.ok) << wal.value;
  EXPECT_EQ(wal.value[0], 0);
  load();  // loading again gives the same handle
}

// The name has to match exactly. A path that would resolve to the right file, a missing scheme, a
// trailing space and a value that is not text are refused like a foreign name.
TEST_F(SqlFacility, OnlyTheConfiguredDatabaseCanBeLoaded) {
  for (const Json& name : {Json("sqlite:other.db"), Json("sqlite:/tmp/desktop-pos.db"), Json("sqlite:../desktop-pos.db"),
                           Json("sqlite:sub/../desktop-pos.db"), Json("desktop-pos.db"), Json("sqlite:desktop-pos.db "),
                           Json(5)}) {
    auto r = sql("load", {{"db", name}});
    ASSERT_TRUE(r.answered);
    EXPECT_FALSE(r.ok) << name;
  }
  EXPECT_FALSE(sql("load", Json::object()).ok);
  // SQLite normally creates a missing file when it writes to a new database, so the refusals are
  // also checked on disk.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir_.path().toStdString()) / "other.db"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/desktop-pos.db"));
}

TEST_F(SqlFacility, StatementsThatReachAnotherFileAreRefused) {
  load();
  ASSERT_TRUE(execute("CREATE TABLE notes (body TEXT)").ok);
  const std::filesystem::path dir = dir_.path().toStdString();
  const std::string other = (dir / "other.db").string();
  struct Case {
    std::string query;
    Json values;
  };
  // Both commands must refuse these, as either could run them. The entries with $1 carry the file
  // name as a bound value, so the query text alone does not show it. The in-memory database is
  // refused too, although it touches no file.
  const std::vector<Case> cases = {
      {"ATTACH DATABASE '" + other + "' AS other", Json::array()},
      {"ATTACH 'file:" + other + "?mode=rwc' AS other", Json::array()},
      {"ATTACH $1 AS other", Json::array({"file:" + other + "?mode=rwc"})},
      {"ATTACH ':memory:' AS scratch", Json::array()},
      {"VACUUM INTO '" + other + "'", Json::array()},
      {"VACUUM INTO $1", Json::array({"file:" + other})},
      {"DETACH DATABASE main", Json::array()},
      {"SELECT load_extension('" + (dir / "lib.so").string() + "')", Json::array()},
      {"PRAGMA temp_store_directory = '" + dir.string() + "'", Json::array()},
  };
  for (const auto& c : cases) {
    for (const char* command : {"execute", "select"}) {
      auto r = sql(command, {{"db", kDb}, {"query", c.query}, {"values", c.values}});
      ASSERT_TRUE(r.answered) << c.query;
      EXPECT_FALSE(r.ok) << command << " " << c.query;
      // The fixed prefix tells a refusal from an ordinary SQL error; a statement that merely
      // failed on a missing library, say, would not pass.
      EXPECT_NE(r.value.get<std::string>().find("the query was refused: "), std::string::npos) << c.query << r.value;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(other));
  // The database itself stays usable.
  EXPECT_TRUE(execute("INSERT INTO notes VALUES ($1)", Json::array({"kept"})).ok);
  EXPECT_EQ(select("SELECT body FROM notes").value, Json::parse(R"([{"body":"kept"}])"));
  // One row means that main is the sole database on the connection: no ATTACH took hold, and the
  // DETACH of main did nothing.
  EXPECT_EQ(select("PRAGMA database_list").value.size(), 1u);
}

TEST_F(SqlFacility, PlaceholdersBindByTheirNumber) {
  load();
  // SQLite numbers $2 and $1 by first appearance, so here $2 is its parameter 1. Binding by
  // position would give $2 the value "first"; the expected row shows that the digits decide.
  auto swapped = select("select $2, $1", {"first", "second"});
  ASSERT_TRUE(swapped.ok) << swapped.value;
  EXPECT_EQ(swapped.value, (Json::array({{{"$2", "second"}, {"$1", "first"}}})));
  // One value serves both uses of $1: 21 + 21 = 42, and $2 still takes the second value.
  auto twice = select("select $1 + $1 as twice, $2 as other", {21, "x"});
  EXPECT_EQ(twice.value, (Json::array({{{"twice", 42}, {"other", "x"}}})));

  ASSERT_TRUE(execute("create table t (id integer primary key, a text, b text)").ok);
  auto ins = execute("insert into t (b, a) values ($2, $1)", {"A", "B"});
  ASSERT_TRUE(ins.ok) << ins.value;
  // One row was inserted, and as the first row of the table it got id 1.
  EXPECT_EQ(ins.value, Json::array({1, 1}));
  EXPECT_EQ(select("select a, b from t").value, (Json::array({{{"a", "A"}, {"b", "B"}}})));

  struct Case {
    const char* query;
    Json values;
    const char* error;
  };
  // $3 has no third value in a list of two, :name and @a carry no number, and $0 is refused
  // because numbering starts at 1.
  for (const auto& c : std::vector<Case>{{"select $3", {1, 2}, "no value for $3"},
                                         {"select :name", {1}, "not numbered"},
                                         {"select @a", {1}, "not numbered"},
                                         {"select $0", {1}, "not numbered"}}) {
    auto r = select(c.query, c.values);
    EXPECT_FALSE(r.ok) << c.query;
    EXPECT_NE(r.value.get<std::string>().find(c.error), std::string::npos) << c.query << ": " << r.value;
  }
}

TEST_F(SqlFacility, ValuesKeepSqliteTypesAndWideIntegersAreNotRounded) {
  load();
  ASSERT_TRUE(execute("create table v (i integer, r real, s text, n text)").ok);
  ASSERT_TRUE(execute("insert into v values ($1, $2, $3, $4)", {7, 2.5, "\xE2\x82\xB9 10", nullptr}).ok);
  EXPECT_EQ(select("select * from v").value,
            (Json::array({{{"i", 7}, {"r", 2.5}, {"s", "\xE2\x82\xB9 10"}, {"n", nullptr}}})));
  // Beyond 2^53 a JavaScript number would change the value: those come back as text.
  auto wide = select("select 9007199254740991 as edge, 9007199254740993 as above, $1 as big, -9223372036854775808 as low",
                     {9223372036854775807LL});
  ASSERT_TRUE(wide.ok) << wide.value;
  EXPECT_EQ(wide.value[0]["edge"], 9007199254740991LL);
  EXPECT_EQ(wide.value[0]["above"], "9007199254740993");
  EXPECT_EQ(wide.value[0]["big"], "9223372036854775807");
  EXPECT_EQ(wide.value[0]["low"], "-9223372036854775808");
  // 2^64 - 1 does not fit SQLite's signed 64-bit integer, so it is refused rather than wrapped to
  // a negative number.
  EXPECT_FALSE(select("select $1", Json::parse("[18446744073709551615]")).ok);
  // SQLite has no JSON or boolean storage type: an object is bound as its JSON text and true as 1.
  auto objects = select("select $1 as j, $2 as t", Json::parse(R"([{"a":1}, true])"));
  EXPECT_EQ(objects.value, Json::parse(R"([{"j":"{\"a\":1}","t":1}])"));
}

TEST_F(SqlFacility, OneStatementPerQuery) {
  load();
  ASSERT_TRUE(execute("create table q (x integer)").ok);
  for (const char* q : {"insert into q values (1); drop table q", "select 1; select 2", "insert into q values (1);;x"}) {
    auto r = execute(q);
    EXPECT_FALSE(r.ok) << q;
  }
  // Still empty although two of the queries begin with a valid insert, so a query with a second
  // statement is refused before its first one runs.
  EXPECT_EQ(select("select count(*) as n from q").value, Json::parse(R"([{"n":0}])"));
  // What follows the statement may be a semicolon, white space or a comment; a query that holds
  // nothing else has no statement to run and fails.
  EXPECT_TRUE(execute("insert into q values (1); -- done\n").ok);
  EXPECT_TRUE(select("select x from q /* trailing */ ;").ok);
  EXPECT_FALSE(execute("   ").ok);
  EXPECT_FALSE(execute("-- only a comment").ok);
}

TEST_F(SqlFacility, ExecuteReportsRowsAffectedAndLastInsertId) {
  load();
  ASSERT_TRUE(execute("create table app_meta (key TEXT PRIMARY KEY, value TEXT, updated_at TEXT NOT NULL)").ok);
  const char* upsert =
      "INSERT INTO app_meta (key, value, updated_at) VALUES ($1, $2, $3) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";
  EXPECT_EQ(execute(upsert, {"schema_version", "2", "2025-01-01T00:00:00.000Z"}).value, Json::array({1, 1}));
  // The conflict turns this insert into an update, which still counts as one affected row. The
  // insert id is left unchecked, since no row was inserted.
  EXPECT_EQ(execute(upsert, {"schema_version", "3", "2025-01-02T00:00:00.000Z"}).value[0], 1);
  EXPECT_EQ(execute("update app_meta set value = 'x' where key = $1", {"missing"}).value[0], 0);
  EXPECT_EQ(execute("select * from app_meta").value[0], 0);
  // One row with value 3: the second upsert replaced the first, and the update for the missing key
  // changed nothing.
  EXPECT_EQ(select("select value from app_meta").value, Json::parse(R"([{"value":"3"}])"));
}

TEST_F(SqlFacility, BadArgumentsAndUnloadedDatabasesAreRefused) {
  // The configured database is opened at start, before the page loads it.
  EXPECT_TRUE(execute("select 1").ok);
  load();
  struct Case {
    const char* command;
    Json args;
  };
  // In order: a query that is not text, no query, values that are not an array, no database, a
  // database that was never loaded, an SQL error, a database name that is not text, and an unknown
  // command. Each must still get a reply, with the error as text, or the page would wait for ever.
  for (const auto& c : std::vector<Case>{{"execute", {{"db", kDb}, {"query", 5}}},
                                         {"execute", {{"db", kDb}}},
                                         {"select", {{"db", kDb}, {"query", "select 1"}, {"values", "x"}}},
                                         {"select", {{"query", "select 1"}}},
                                         {"select", {{"db", "sqlite:other.db"}, {"query", "select 1"}}},
                                         {"execute", {{"db", kDb}, {"query", "select * from missing_table"}}},
                                         {"close", {{"db", 3}}},
                                         {"vacuum", {{"db", kDb}}}}) {
    auto r = sql(c.command, c.args);
    ASSERT_TRUE(r.answered) << c.command;
    EXPECT_FALSE(r.ok) << c.command << " " << c.args;
    EXPECT_TRUE(r.value.is_string());
  }
  auto closed = sql("close", {{"db", kDb}});
  EXPECT_TRUE(closed.ok);
  EXPECT_TRUE(closed.value.is_null());
  // After the close the name no longer stands for an open database, so a query and a second close
  // both fail.
  EXPECT_FALSE(select("select 1").ok);
  EXPECT_FALSE(sql("close", {{"db", kDb}}).ok);
}

}  // namespace
}  // namespace talvex

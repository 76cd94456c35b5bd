/*
 * Checks the SQLite wrapper against real database files: exact storage of each value class, typed
 * reads, error texts, transactions and locking. Each test opens its connections on a file in the
 * fixture's own directory. Connections and statements are locals of the test body, so they are
 * closed before TearDown removes that directory.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <random>

#include "db/sqlite.h"

namespace talvex::db {
namespace {

class SqliteWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps runs that happen at the same time out of each other's files.
    dir = std::filesystem::temp_directory_path() / ("talvex-sqlite-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SqliteWrapperTest, BindsAndReadsEachStorageClassExactly) {
  auto c = Connection::open(dir / "a.db");
  // A column without a declared type does not convert values, so 5.0 stays a float and is not
  // stored as an integer.
  c.exec("CREATE TABLE t (v)");
  auto ins = c.prepare("INSERT INTO t (v) VALUES (?)");
  ins.bind_int64(1, INT64_MAX);
  ins.run();
  // The wrapper's reset must clear the bindings too, which sqlite3_reset alone does not do; the
  // last insert below relies on it.
  ins.reset();
  ins.bind_double(1, 5.0);
  ins.run();
  ins.reset();
  // The explicit length of 3 carries the text past its inner NUL.
  ins.bind_text(1, std::string_view("a\0b", 3));
  ins.run();
  ins.reset();
  const unsigned char bytes[] = {1, 2};
  ins.bind_blob(1, bytes, 2);
  ins.run();
  ins.reset();
  ins.run();  // cleared bindings insert null

  auto sel = c.prepare("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.column_int64(0), INT64_MAX);
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.column_type(0), ColumnType::Float);
  EXPECT_EQ(sel.column_double(0), 5.0);
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.column_text(0), std::string("a\0b", 3));
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.column_blob(0), (std::vector<unsigned char>{1, 2}));
  ASSERT_TRUE(sel.step());
  EXPECT_TRUE(sel.column_is_null(0));
  EXPECT_FALSE(sel.step());
}

TEST_F(SqliteWrapperTest, TypedReadRefusesAnotherStorageClass) {
  auto c = Connection::open(dir / "a.db");
  auto s = c.prepare("SELECT 'x' AS word, 7 AS n");
  ASSERT_TRUE(s.step());
  try {
    (void)s.column_int64(0);
    FAIL() << "expected a mismatch";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_MISMATCH);
    // The message uses the column's alias from the query.
    EXPECT_STREQ(e.what(), "column word holds text, expected integer");
  }
  // The integer 7 is not turned into the text "7", and index 2 lies past the two columns.
  EXPECT_THROW((void)s.column_text(1), Error);
  EXPECT_THROW((void)s.column_int64(2), Error);
}

TEST_F(SqliteWrapperTest, ErrorsCarrySqliteMessage) {
  auto c = Connection::open(dir / "a.db");
  try {
    // The missing table is already reported while preparing, before any step.
    c.prepare("SELECT * FROM missing_table");
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "no such table: missing_table");
  }
  EXPECT_THROW(Connection::open(dir / "no" / "such" / "dir.db"), Error);
}

TEST_F(SqliteWrapperTest, TransactionRollsBackUnlessCommitted) {
  auto c = Connection::open(dir / "a.db");
  c.enable_wal();
  c.exec("CREATE TABLE t (v INTEGER)");
  {
    // Leaves the scope without a commit, so the value 1 is rolled back; had it stayed, the list
    // below would read "1,2".
    Transaction tx(c, Transaction::Mode::Immediate);
    c.exec("INSERT INTO t VALUES (1)");
  }
  {
    Transaction tx(c);
    c.exec("INSERT INTO t VALUES (2)");
    tx.commit();
  }
  auto s = c.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_text(0), "2");
}

TEST_F(SqliteWrapperTest, ImmediateBeginFailsBusyWhileAnotherWriterHoldsTheFile) {
  auto a = Connection::open(dir / "a.db");
  a.enable_wal();
  a.exec("CREATE TABLE t (v)");
  auto b = Connection::open(dir / "a.db");
  // Keeps the wait for the lock short, as the holder never lets go during this test.
  b.set_busy_timeout(std::chrono::milliseconds(50));
  // Declared after both connections, so it is rolled back before the connection it uses is closed.
  Transaction hold(a, Transaction::Mode::Immediate);
  try {
    // An immediate transaction asks for the write lock when it begins, so the constructor itself
    // throws.
    Transaction tx(b, Transaction::Mode::Immediate);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_BUSY);
    EXPECT_STREQ(e.what(), "database is locked");
  }
}

}  // namespace
}  // namespace talvex::db

/*
 * Checks the master-data cache at the level of its stored rows: which tables and payloads the
 * commands write, and what a load reports when a row or the file is damaged. Tests write through
 * the public commands, then read or damage the database directly with the fixture's helpers.
 * Replies pass through ok or err, depending on whether the command should succeed.
 */
#include <fstream>

#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

class MasterCacheRows : public MasterFixture {};

TEST_F(MasterCacheRows, FirstCommandCreatesDirectoryFileAndTablesInWal) {
  // The folder must be missing at first, so that the load is shown to create it.
  ASSERT_FALSE(std::filesystem::exists(app_dir));
  // A scope with nothing stored is a success with a null value, not an error.
  EXPECT_TRUE(ok(load_master_cache("s1")).is_null());
  ASSERT_TRUE(std::filesystem::exists(database_path()));
  auto c = raw();
  auto s = c.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name LIKE 'master_%'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.column_int64(0), 9);
  // WAL mode is recorded in the database file, so a connection opened later reports it as well.
  auto mode = c.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.step());
  EXPECT_EQ(mode.column_text(0), "wal");
}

TEST_F(MasterCacheRows, InvalidIdsFailAndLeaveNothing) {
  // An id must be a JSON integer from 1 to INT64_MAX: 7.0 fails as a float, and
  // 9223372036854775808 is one past the top. Records that are not objects fail with the same text.
  const char* bad[] = {R"({"id":0})",    R"({"id":-1})",  R"({"id":"7"})", R"({"id":7.5})",
                       R"({"id":7.0})",  R"({"name":1})", R"(5)",          R"({"id":9223372036854775808})",
                       R"({"id":null})", R"([7])"};
  for (const char* b : bad) {
    // A valid record stands before the bad one, so the empty table below shows that a failed
    // request keeps none of its rows.
    const Json request{{"scope", "s1"}, {"customers", Json::array({rec(1), Json::parse(b)})}, {"doctors", Json::array()}};
    EXPECT_EQ(err(upsert_master_profiles(request)), "A master-data record has an invalid id.") << b;
    EXPECT_TRUE(rows("master_customers", "s1").empty()) << b;
  }
  // The largest permitted id is still accepted and read back unchanged.
  ok(upsert_master_profiles(
      Json{{"scope", "s1"}, {"customers", Json::array({rec(INT64_MAX)})}, {"doctors", Json::array()}}));
  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{INT64_MAX}));
}

TEST_F(MasterCacheRows, PayloadIsCompactKeySortedAndKeepsNumbersAsWritten) {
  // The keys are out of order and spaced out, and the numbers include both ends of the 64-bit
  // range, so sorting, compact output and exact numbers are tested together.
  const Json record = Json::parse(
      R"({"name": "Ré \"q\"", "id": 1, "batches": [{"qty": 2, "b": "x"}], "big": 9223372036854775807,)"
      R"( "price": 5.0, "neg": -9223372036854775808})");
  ok(upsert_master_profiles(Json{{"scope", "s1"}, {"customers", Json::array({record})}, {"doctors", Json::array()}}));
  // A second upsert to the same scope adds id 2 and leaves the earlier row 1 in place.
  ok(upsert_master_profiles(
      Json{{"scope", "s1"}, {"customers", Json::array({rec(2, "a"), rec(2, "b")})}, {"doctors", Json::array()}}));
  const auto r = rows("master_customers", "s1");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].second,
            R"({"batches":[{"b":"x","qty":2}],"big":9223372036854775807,"id":1,"name":"Ré \"q\"",)"
            R"("neg":-9223372036854775808,"price":5.0})");
  EXPECT_EQ(r[1].second, R"({"id":2,"name":"b"})");  // the later of two equal ids
}

TEST_F(MasterCacheRows, StoredRowsOfWrongFormFailTheLoadWithTheirText) {
  ok(replace_master_cache(replace_request(Json::array({rec(1)}), Json::array(), Json::array())));
  struct Case {
    const char* corrupt;
    const char* prefix;
  };
  // Only the first case gets as far as parsing and fails there. The others store a value of
  // another class than the column should hold, and the error names the column with both classes.
  const Case cases[] = {
      {"UPDATE master_customers SET payload_json = '{\"id\":' WHERE id = 1", "Cached master data is invalid: "},
      {"UPDATE master_customers SET payload_json = X'7B7D' WHERE id = 1",
       "Unable to read cached master data: column payload_json holds blob, expected text"},
      {"UPDATE master_checkpoints SET global_cursor = 'abc'",
       "Unable to read the master-data checkpoint: column global_cursor holds text, expected integer"},
      {"UPDATE master_checkpoints SET store_cursor = 1.5",
       "Unable to read the master-data checkpoint: column store_cursor holds real, expected integer"},
      {"UPDATE master_context SET settings_json = X'00'",
       "Unable to read cached master-data settings: column settings_json holds blob, expected text"},
  };
  for (const auto& c : cases) {
    // Starts each case from good data; otherwise the damage from the case before could fail the
    // load first.
    ok(replace_master_cache(replace_request(Json::array({rec(1)}), Json::array(), Json::array())));
    exec(c.corrupt);
    const std::string before = dump_all();
    const std::string e = err(load_master_cache("s1"));
    // Only the start is compared, because the parser's own message follows the prefix in the first
    // case.
    EXPECT_EQ(e.substr(0, std::string(c.prefix).size()), c.prefix) << c.corrupt << " gave " << e;
    // A failed load must report the damage without repairing or deleting anything.
    EXPECT_EQ(dump_all(), before);
  }
}

// A large table is checked in runs side by side; the error is still the first bad record's.
TEST_F(MasterCacheRows, ManyRowsLoadWholeAndTheFirstBadOneNamesTheFailure) {
  Json catalog = Json::array();
  // The id is also the record's position, so the ids used below tell which bad row comes first.
  for (int id = 1; id <= 20000; ++id) catalog.push_back(rec(id, "p" + std::to_string(id)));
  ok(replace_master_cache(replace_request(Json::array(), Json::array(), catalog)));
  const Json loaded = ok(load_master_cache("s1"));
  EXPECT_EQ(loaded["catalog"], catalog);
  const auto corrupt = [&](int id, const char* text) {
    exec("UPDATE master_products SET payload_json = '" + std::string(text) + "' WHERE id = " + std::to_string(id));
  };
  corrupt(16000, "[1,]");
  const std::string late = err(load_master_cache("s1"));
  // Makes row 16000 readable again, so the next error can only come from row 9000.
  corrupt(16000, "{}");
  corrupt(9000, "{\"id\":");
  const std::string early = err(load_master_cache("s1"));
  corrupt(16000, "[1,]");
  // The two damaged texts must give different errors, or the comparison below could not tell which
  // row was reported.
  EXPECT_NE(early, late);
  // Both rows are bad now, and the error must be that of row 9000, even if row 16000 is found
  // first.
  EXPECT_EQ(err(load_master_cache("s1")), early);
  EXPECT_EQ(early.rfind("Cached master data is invalid: ", 0), 0u) << early;
}

TEST_F(MasterCacheRows, OpenFailuresNameTheirStep) {
  std::filesystem::create_directories(root);
  {
    // A plain file takes the folder's place, so creating the directory fails before any database
    // is opened.
    std::ofstream(root / "data") << "a file where the folder should be";
  }
  EXPECT_EQ(err(load_master_cache("s1")).rfind("Unable to create the desktop database directory: ", 0), 0u);
  std::filesystem::remove(root / "data");
  // The parent folders now exist, so the directory step passes and the failure moves on to opening
  // the file.
  std::filesystem::create_directories(database_path());  // a folder where the file should be
  EXPECT_EQ(err(load_master_cache("s1")).rfind("Unable to open the desktop master-data cache: ", 0), 0u);
}

}  // namespace
}  // namespace talvex::master

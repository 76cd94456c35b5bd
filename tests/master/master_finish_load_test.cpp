/*
 * Covers the end of a bootstrap, where staged rows become the live cache, and the load that reads
 * that cache back. The finish tests put a page in the staging tables, call finish_master_bootstrap
 * and inspect the live tables, the stage and the next load. A finish that fails must leave both
 * sides unchanged. The load tests write rows and checkpoints directly or through the profile
 * upsert, and check the order, scoping and layout of the reply.
 */
#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

// Customers and doctors with ids from here up count as local profiles and survive a finish that
// does not stage them. Products have no such exception.
constexpr std::int64_t kLocal = 1000000000000;

class MasterFinish : public MasterFixture {
 protected:
  // Saves one first page for s1 that can also be the last. The global cursor is INT64_MAX so that
  // a detour through a floating-point number would show as a changed value.
  void stage(Json customers, Json doctors, Json catalog, bool complete = true) {
    Json p = page(std::move(customers), std::move(doctors), std::move(catalog));
    p["complete"] = complete;
    p["checkpoint"] = {{"globalCursor", INT64_MAX}, {"storeCursor", 45}};
    ok(save_master_bootstrap_page(p));
  }
};

TEST_F(MasterFinish, MissingOrIncompleteStageChangesNothing) {
  // Creates the tables, so that the finish fails for want of a stage and not for want of a
  // database.
  ok(load_master_cache("s1"));
  EXPECT_EQ(err(finish_master_bootstrap("s1")), "Master-data bootstrap progress is missing.");
  stage(Json::array({rec(1)}), Json::array(), Json::array(), false);
  const std::string before = dump_all();
  EXPECT_EQ(err(finish_master_bootstrap("s1")), "Master-data bootstrap is incomplete.");
  EXPECT_EQ(dump_all(), before);
}

TEST_F(MasterFinish, LocalProfilesSurviveAndStagedRowsWin) {
  // Ids on both sides of the limit: kLocal - 1 is dropped by the finish and kLocal is kept.
  // Customer 12 is also staged below, and the staged record replaces the old one.
  ok(replace_master_cache(replace_request(Json::array({rec(12, "old"), rec(kLocal - 1), rec(kLocal, "local")}),
                                          Json::array({rec(kLocal, "old doctor")}),
                                          Json::array({rec(kLocal, "product")}))));
  // A second scope in the same tables shows that the finish touches only the rows of s1.
  Json other = replace_request(Json::array({rec(1)}), Json::array({rec(1)}), Json::array({rec(1)}));
  other["scope"] = "s2";
  ok(replace_master_cache(other));
  // The staged doctor has a local id that is already stored, so here the staged record wins over
  // the one kept. No product is staged, so the stored product goes although its id is kLocal.
  stage(Json::array({rec(5), rec(12, "staged")}), Json::array({rec(kLocal, "staged doctor")}), Json::array());
  const std::string s2_before = Json(rows("master_customers", "s2")).dump();

  EXPECT_TRUE(ok(finish_master_bootstrap("s1")).is_null());

  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{5, 12, kLocal}));
  EXPECT_EQ(rows("master_customers", "s1")[1].second, R"({"id":12,"name":"staged"})");
  EXPECT_EQ(rows("master_doctors", "s1"),
            (std::vector<std::pair<std::int64_t, std::string>>{{kLocal, R"({"id":1000000000000,"name":"staged doctor"})"}}));
  EXPECT_TRUE(rows("master_products", "s1").empty());
  EXPECT_EQ(Json(rows("master_customers", "s2")).dump(), s2_before);
  EXPECT_EQ(ids("master_products", "s2"), (std::vector<std::int64_t>{1}));

  // A finish uses up its stage: no progress and no staged rows are left to finish twice.
  EXPECT_TRUE(ok(load_master_bootstrap_stage("s1")).is_null());
  EXPECT_TRUE(rows("master_bootstrap_customers", "s1").empty());
  EXPECT_TRUE(rows("master_bootstrap_doctors", "s1").empty());
  const Json snap = ok(load_master_cache("s1"));
  EXPECT_EQ(snap["checkpoint"], (Json{{"globalCursor", INT64_MAX}, {"storeCursor", 45}}));
  EXPECT_EQ(snap["loadedAt"], "2024-05-01T10:00:00.000Z");
  // These are the settings of the staged page; the replace request above had stored different
  // ones.
  EXPECT_EQ(snap["settings"], (Json{{"currency", "INR"}}));
  EXPECT_EQ(snap["customers"][0], rec(5));
}

TEST_F(MasterFinish, StagedSettingsNullAreInstalledAsNull) {
  Json p = page();
  p["complete"] = true;
  p["settings"] = nullptr;
  ok(save_master_bootstrap_page(p));
  ok(finish_master_bootstrap("s1"));
  auto c = raw();
  auto s = c.prepare("SELECT settings_json FROM master_context WHERE scope = 's1'");
  ASSERT_TRUE(s.step());
  // Null is kept as the JSON text null, the form in which other settings are stored too, and it
  // reads back as null.
  EXPECT_EQ(s.column_text(0), "null");
  EXPECT_TRUE(ok(load_master_cache("s1"))["settings"].is_null());
}

TEST_F(MasterFinish, UnparsableStageJsonRollsEverythingBack) {
  ok(replace_master_cache(replace_request(Json::array({rec(3)}), Json::array(), Json::array({rec(4)}))));
  const struct {
    const char* column;
    const char* prefix;
  } cases[] = {{"permissions_json", "Bootstrap permissions are invalid: "},
               {"settings_json", "Bootstrap settings are invalid: "}};
  for (const auto& c : cases) {
    // The finish of the round before was rolled back and left its stage in place. Clearing it lets
    // stage() begin again with a first page, which presents no token.
    ok(clear_master_bootstrap_stage("s1"));
    stage(Json::array({rec(5)}), Json::array(), Json::array());
    // Breaks one column per round behind the commands' back, so that each error prefix can be tied
    // to its own column.
    exec(std::string("UPDATE master_bootstrap_stages SET ") + c.column + " = '{broken'");
    const std::string before = dump_all();
    const std::string e = err(finish_master_bootstrap("s1"));
    // A match at position 0 means the error starts with the prefix; the parser's own wording after
    // it is not checked.
    EXPECT_EQ(e.rfind(c.prefix, 0), 0u) << e;
    EXPECT_EQ(dump_all(), before);
  }
  // The last round left settings_json broken. Both JSON columns are made valid again, so the text
  // in complete is the only thing left to object to.
  exec("UPDATE master_bootstrap_stages SET settings_json = '{}', permissions_json = '{}', complete = 'yes'");
  EXPECT_EQ(err(finish_master_bootstrap("s1")),
            "Unable to verify master-data bootstrap completion: column complete holds text, expected integer");
}

TEST_F(MasterFinish, EmptyCompleteStageEmptiesAllButLocalProfiles) {
  ok(replace_master_cache(replace_request(Json::array({rec(3), rec(kLocal + 1)}), Json::array({rec(2)}),
                                          Json::array({rec(4)}))));
  // An empty page marked complete is a valid bootstrap that says the server has no records; it is
  // not treated as a missing stage.
  stage(Json::array(), Json::array(), Json::array());
  ok(finish_master_bootstrap("s1"));
  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{kLocal + 1}));
  EXPECT_TRUE(ids("master_doctors", "s1").empty());
  EXPECT_TRUE(ids("master_products", "s1").empty());
}

// A bootstrap that is alone in its tables is finished by making the staging
// table the live one. The tables keep their columns, key and index names, a
// reader that began before the finish keeps the old catalog until its
// transaction ends, a statement prepared before it reads the new one after,
// and the next bootstrap stages and finishes as the first did.
TEST_F(MasterFinish, SwappedTablesKeepTheirShapeAndReadersSeeOldThenNew) {
  ok(replace_master_cache(
      replace_request(Json::array({rec(3), rec(kLocal, "local")}), Json::array(), Json::array({rec(4, "old")}))));
  stage(Json::array({rec(5)}), Json::array({rec(6)}), Json::array({rec(7), rec(8)}));
  // Describes each table as text: name, type, not-null flag and key position of every column, then
  // name and uniqueness of every index. Comparing two of these strings shows whether a swap
  // changed the schema.
  const auto shape = [this] {
    auto c = raw();
    std::string out;
    for (const char* t : {"master_customers", "master_doctors", "master_products", "master_bootstrap_customers",
                          "master_bootstrap_doctors", "master_bootstrap_products"}) {
      out += std::string(t) + ":";
      auto cols = c.prepare(std::string("PRAGMA table_info(") + t + ")");
      while (cols.step())
        out += cols.column_text(1) + " " + cols.column_text(2) + " " + std::to_string(cols.column_int64(3)) + " " +
               std::to_string(cols.column_int64(5)) + ",";
      auto indexes = c.prepare(std::string("PRAGMA index_list(") + t + ")");
      while (indexes.step())
        out += indexes.column_text(1) + " unique " + std::to_string(indexes.column_int64(2)) + ",";
      out += "\n";
    }
    return out;
  };
  const std::string before = shape();

  auto reader = raw();
  auto products = reader.prepare("SELECT id FROM master_products WHERE scope = 's1' ORDER BY id");
  const auto read_ids = [&] {
    std::vector<std::int64_t> out;
    // A statement that has run to its end must be reset before it runs again. Reusing the same one
    // is the point, as it was prepared before the tables were swapped.
    products.reset();
    while (products.step()) out.push_back(products.column_int64(0));
    return out;
  };
  {
    // A deferred transaction has no snapshot until its first read, so the read_ids call on the
    // next line is what pins the old catalog.
    db::Transaction held(reader, db::Transaction::Mode::Deferred);
    EXPECT_EQ(read_ids(), (std::vector<std::int64_t>{4}));
    // Must succeed while the reader's transaction is still open: a reader does not hold up a
    // finish.
    ok(finish_master_bootstrap("s1"));
    EXPECT_EQ(read_ids(), (std::vector<std::int64_t>{4}));
  }
  // The reader's transaction ended with the block, so the same statement now sees products 7 and
  // 8.
  EXPECT_EQ(read_ids(), (std::vector<std::int64_t>{7, 8}));
  EXPECT_EQ(shape(), before);
  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{5, kLocal}));
  EXPECT_EQ(ids("master_doctors", "s1"), (std::vector<std::int64_t>{6}));
  EXPECT_TRUE(ids("master_bootstrap_products", "s1").empty());

  // A second round shows that the staging tables left by the swap can be filled and swapped again.
  // Customer 5 came from the first bootstrap and goes, while the local profile is carried over
  // once more.
  stage(Json::array(), Json::array(), Json::array({rec(9)}));
  EXPECT_EQ(ids("master_bootstrap_products", "s1"), (std::vector<std::int64_t>{9}));
  ok(finish_master_bootstrap("s1"));
  EXPECT_EQ(read_ids(), (std::vector<std::int64_t>{9}));
  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{kLocal}));
  EXPECT_EQ(shape(), before);
  EXPECT_EQ(ok(load_master_cache("s1"))["catalog"], Json::array({rec(9)}));
}

class MasterLoad : public MasterFixture {
 protected:
  // Checkpoint (2^53 + 1, -1) and customers inserted as 30, 2, 10^12 + 1, 7.
  void exec_setup() {
    // Upserting profiles writes rows but no checkpoint, so the checkpoint is inserted by hand
    // below.
    ok(upsert_master_profiles(Json{{"scope", "s1"},
                                   {"customers", Json::array({rec(30), rec(2), rec(1000000000001), rec(7)})},
                                   {"doctors", Json::array()}}));
    // The scope differs only in case. It has a customer but no checkpoint, so a load that ignored
    // case would give itself away.
    ok(upsert_master_profiles(Json{{"scope", "S1"}, {"customers", Json::array({rec(1)})}, {"doctors", Json::array()}}));
    // 2^53 + 1 is the first whole number a double cannot hold; it would come back as
    // 9007199254740992.
    exec("INSERT INTO master_checkpoints VALUES ('s1', 9007199254740993, -1, 'L')");
  }
};

TEST_F(MasterLoad, NoCheckpointMeansNoCacheWhateverRowsRemain) {
  // Rows alone do not make a cache: without a checkpoint the load succeeds with null, whatever is
  // stored for the scope.
  ok(upsert_master_profiles(Json{{"scope", "s1"}, {"customers", Json::array({rec(1)})}, {"doctors", Json::array()}}));
  EXPECT_TRUE(ok(load_master_cache("s1")).is_null());
}

TEST_F(MasterLoad, SnapshotIsOrderedByIdAndScopedExactly) {
  exec_setup();
  const Json snap = ok(load_master_cache("s1"));
  std::vector<std::int64_t> got;
  for (const auto& r : snap["customers"]) got.push_back(r["id"].get<std::int64_t>());
  EXPECT_EQ(got, (std::vector<std::int64_t>{2, 7, 30, 1000000000001}));
  EXPECT_EQ(snap["doctors"], Json::array());
  EXPECT_EQ(snap["catalog"], Json::array());
  EXPECT_TRUE(snap["settings"].is_null());
  EXPECT_TRUE(snap["permissions"].is_null());
  EXPECT_EQ(snap["checkpoint"], (Json{{"globalCursor", 9007199254740993}, {"storeCursor", -1}}));
  EXPECT_TRUE(ok(load_master_cache("S1")).is_null());

  // A load only reads: a second one gives the same snapshot and leaves the tables as they were.
  const std::string before = dump_all();
  EXPECT_EQ(ok(load_master_cache("s1")), snap);
  EXPECT_EQ(dump_all(), before);
}

// The reply names where its record arrays and the commas between records are,
// so it can be sent in parts that are each whole records.
TEST_F(MasterLoad, ReplyNamesWhereEachRecordArrayAndItsRecordsAre) {
  exec_setup();
  const CommandReply reply = load_master_cache("s1");
  ASSERT_TRUE(reply.ok);
  const std::string& text = reply.raw_json;
  const Json snap = Json::parse(text);
  ASSERT_EQ(reply.arrays.size(), 3u);
  // The order in which the arrays are listed in the reply.
  const char* keys[] = {"catalog", "customers", "doctors"};
  for (std::size_t i = 0; i < 3; ++i) {
    const ReplyArray& a = reply.arrays[i];
    EXPECT_EQ(Json::parse(a.key), keys[i]);
    // The key is kept with its quotes, and open is the offset of the opening bracket, so the key
    // and a colon must stand right before it.
    EXPECT_EQ(text.substr(a.open - a.key.size() - 1, a.key.size() + 1), a.key + ":");
    EXPECT_EQ(Json::parse(text.substr(a.open, a.close - a.open + 1)), snap[keys[i]]);
    const std::size_t count = snap[keys[i]].size();
    // Four customers have three commas between them; an empty array has none, and neither would a
    // single record.
    ASSERT_EQ(a.commas.size(), count == 0 ? 0 : count - 1);
    std::size_t from = a.open + 1;
    for (std::size_t k = 0; k < count; ++k) {
      // Record k ends at comma k, and the last one at the closing bracket.
      const std::size_t to = k < a.commas.size() ? a.commas[k] : a.close;
      EXPECT_EQ(Json::parse(text.substr(from, to - from)), snap[keys[i]][k]);
      from = to + 1;
    }
  }
}

TEST_F(MasterLoad, UnparsableOrNullContextReadsAsNull) {
  exec_setup();
  // One column holds a valid JSON null and the other broken text. Unlike a finish, which refuses
  // broken stage JSON, a load reads both as null and still succeeds.
  exec("INSERT INTO master_context VALUES ('s1', 'null', '{oops')");
  const Json snap = ok(load_master_cache("s1"));
  EXPECT_TRUE(snap["settings"].is_null());
  EXPECT_TRUE(snap["permissions"].is_null());
}

}  // namespace
}  // namespace talvex::master

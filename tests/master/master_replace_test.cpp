/*
 * Exercises two writes to the cached master data, an upsert of customers and doctors and a
 * replacement of a whole scope. A test seeds scope s1, sends the write, then reads the result back
 * as a snapshot, as table rows or as a dump. Equal dumps before and after show that a refused
 * request leaves no partial rows.
 */
#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

// The first id that counts as local: a replacement keeps customers and doctors from this value up,
// itself included, even when it doesn't name them.
constexpr std::int64_t kLocal = 1000000000000;

class MasterProfiles : public MasterFixture {
 protected:
  static Json profiles(Json customers, Json doctors = Json::array()) {
    return Json{{"scope", "s1"}, {"customers", std::move(customers)}, {"doctors", std::move(doctors)}};
  }
};

TEST_F(MasterProfiles, UpsertTouchesOnlyCustomersAndDoctors) {
  ok(replace_master_cache(replace_request(Json::array({rec(3, "old")}), Json::array(), Json::array({rec(4)}))));
  const Json before = ok(load_master_cache("s1"));
  ok(upsert_master_profiles(profiles(Json::array({rec(3, "new"), rec(kLocal + 7)}))));
  const Json after = ok(load_master_cache("s1"));
  EXPECT_EQ(after["customers"], (Json::array({rec(3, "new"), rec(kLocal + 7)})));
  for (const char* key : {"catalog", "checkpoint", "loadedAt", "settings", "permissions", "doctors"}) {
    EXPECT_EQ(after[key], before[key]) << key;
  }
}

TEST_F(MasterProfiles, EmptyListsWriteNothingAndOneBadDoctorWritesNoCustomer) {
  // Loading first means any tables the command creates are already in the first dump, so a
  // difference could only come from the upsert.
  ok(load_master_cache("s1"));
  const std::string before = dump_all();
  ok(upsert_master_profiles(profiles(Json::array())));
  EXPECT_EQ(dump_all(), before);
  // Both customers are valid and only the doctor's id 0 is refused, so the unchanged dump shows
  // that the lists stand or fall together.
  EXPECT_EQ(err(upsert_master_profiles(profiles(Json::array({rec(1), rec(2)}), Json::array({rec(0)})))),
            "A master-data record has an invalid id.");
  EXPECT_EQ(dump_all(), before);
}

class MasterReplace : public MasterFixture {};

TEST_F(MasterReplace, KeepsLocalProfilesAndReplacesProductsWhole) {
  ok(replace_master_cache(replace_request(Json::array({rec(3), rec(kLocal, "local"), rec(kLocal + 1, "local2")}),
                                          Json::array({rec(5), rec(kLocal)}), Json::array({rec(kLocal), rec(6)}))));
  // A stage in the same scope, to show that replacing the cache leaves a running bootstrap alone.
  ok(save_master_bootstrap_page(page(Json::array({rec(1)}))));
  const auto staged_before = rows("master_bootstrap_customers", "s1");
  const Json stage_before = ok(load_master_bootstrap_stage("s1"));

  // Customer 3 goes and 4 arrives; kLocal is sent again, so the sent name wins, while kLocal + 1
  // stays unnamed and survives. Product kLocal goes, because the catalog has no local range.
  Json r = replace_request(Json::array({rec(4), rec(kLocal, "from server")}), Json::array(), Json::array({rec(6)}));
  r["settings"] = nullptr;
  // Sent as a pair, global cursor first; the snapshot gives it back as an object with named
  // cursors.
  r["checkpoint"] = Json::array({INT64_MAX, 0});
  ok(replace_master_cache(r));

  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{4, kLocal, kLocal + 1}));
  EXPECT_EQ(rows("master_customers", "s1")[1].second, R"({"id":1000000000000,"name":"from server"})");
  EXPECT_EQ(ids("master_doctors", "s1"), (std::vector<std::int64_t>{kLocal}));
  EXPECT_EQ(ids("master_products", "s1"), (std::vector<std::int64_t>{6}));
  const Json snap = ok(load_master_cache("s1"));
  EXPECT_TRUE(snap["settings"].is_null());
  EXPECT_EQ(snap["checkpoint"], (Json{{"globalCursor", INT64_MAX}, {"storeCursor", 0}}));
  EXPECT_EQ(rows("master_bootstrap_customers", "s1"), staged_before);
  EXPECT_EQ(ok(load_master_bootstrap_stage("s1")), stage_before);
}

TEST_F(MasterReplace, OneInvalidCatalogIdUndoesTheDeletesAndWrites) {
  ok(replace_master_cache(replace_request(Json::array({rec(3)}), Json::array({rec(5)}), Json::array({rec(6)}))));
  const std::string before = dump_all();
  // The bad record comes last, behind a valid customer and a valid product.
  Json r = replace_request(Json::array({rec(9)}), Json::array(), Json::array({rec(10), Json::parse(R"({"id":0})")}));
  EXPECT_EQ(err(replace_master_cache(r)), "A master-data record has an invalid id.");
  EXPECT_EQ(dump_all(), before);
}

}  // namespace
}  // namespace talvex::master

/*
 * Checks how a delta moves a stored scope from one checkpoint to the next. Every test starts from
 * the cache that SetUp installs and sends variations of one base request. A delta applies only if
 * its expected checkpoint matches the stored one, and a refused delta must leave all tables as
 * they were, which the tests prove by comparing dumps taken before and after.
 */
#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

class MasterDelta : public MasterFixture {
 protected:
  // Seeds s1 with customers 7, 8 and 1000000000005, doctor 2 and product 4. The request sets the
  // checkpoint to 120/45, which is what delta() expects by default.
  void SetUp() override {
    MasterFixture::SetUp();
    ok(replace_master_cache(replace_request(Json::array({rec(7), rec(8), rec(1000000000005)}), Json::array({rec(2)}),
                                            Json::array({rec(4)}))));
  }

  // Leaves out settings and permissions, which keeps the stored ones. Applying it moves the
  // checkpoint to 130/46, so a second delta in the same test must pass that pair as expected.
  static Json delta(Json expected = {{"globalCursor", 120}, {"storeCursor", 45}}) {
    return Json{{"scope", "s1"},
                {"expectedCheckpoint", std::move(expected)},
                {"customers", Json::array()},
                {"doctors", Json::array()},
                {"catalog", Json::array()},
                {"deleteCustomers", Json::array()},
                {"deleteDoctors", Json::array()},
                {"deleteCatalog", Json::array()},
                {"checkpoint", {{"globalCursor", 130}, {"storeCursor", 46}}},
                {"loadedAt", "L1"}};
  }

  Json checkpoint() { return ok(load_master_cache("s1"))["checkpoint"]; }
};

TEST_F(MasterDelta, CheckpointMismatchIsRefusedWithNothingWritten) {
  // One cursor behind, one ahead, and both behind: each is refused, so both cursors must be equal
  // to the stored ones, not just at least as high.
  const struct {
    Json expected;
    const char* error;
  } cases[] = {
      {{{"globalCursor", 120}, {"storeCursor", 44}},
       "The scoped master-data checkpoint changed during sync. Retry required."},
      {{{"globalCursor", 121}, {"storeCursor", 45}},
       "The scoped master-data checkpoint changed during sync. Retry required."},
      {{{"globalCursor", 119}, {"storeCursor", 44}},
       "The scoped master-data checkpoint changed during sync. Retry required."},
  };
  const std::string before = dump_all();
  for (const auto& c : cases) {
    Json d = delta(c.expected);
    // Gives the delta a row to write, so that a write made before the refusal would show in the
    // dump.
    d["customers"] = Json::array({rec(99)});
    EXPECT_EQ(err(apply_master_delta(d)), c.error);
    EXPECT_EQ(dump_all(), before);
  }
  Json missing = delta();
  missing["scope"] = "no-checkpoint";
  EXPECT_EQ(err(apply_master_delta(missing)), "The scoped master-data checkpoint is missing. Bootstrap is required.");
  EXPECT_EQ(dump_all(), before);
}

TEST_F(MasterDelta, UpsertsThenDeletesAndAdvancesTheCheckpoint) {
  Json d = delta();
  // Customer 7 is updated and then deleted, since deletes run after upserts; 9 comes twice and the
  // later record wins. With 1000000000005 deleted too, 8 and 9 remain.
  d["customers"] = Json::array({rec(7, "changed"), rec(9, "first"), rec(9, "second")});
  d["deleteCustomers"] = Json::array({7, 1000000000005});
  // Deleting ids that no row has, even a negative one, is not an error.
  d["deleteDoctors"] = Json::array({555, -3});
  d["catalog"] = Json::array({rec(INT64_MAX)});
  ok(apply_master_delta(d));
  EXPECT_EQ(ids("master_customers", "s1"), (std::vector<std::int64_t>{8, 9}));
  EXPECT_EQ(rows("master_customers", "s1")[1].second, R"({"id":9,"name":"second"})");
  EXPECT_EQ(ids("master_doctors", "s1"), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids("master_products", "s1"), (std::vector<std::int64_t>{4, INT64_MAX}));
  EXPECT_EQ(checkpoint(), (Json{{"globalCursor", 130}, {"storeCursor", 46}}));
  // Sending the same delta again fails because the stored checkpoint is now 130/46 while the
  // request still expects 120/45.
  EXPECT_EQ(err(apply_master_delta(d)), "The scoped master-data checkpoint changed during sync. Retry required.");
}

TEST_F(MasterDelta, InvalidRecordIdLeavesEverythingAsItWas) {
  const std::string before = dump_all();
  for (const char* bad : {R"({"id":0})", R"({"id":-4})", R"({"id":4.5})", R"({"id":"7"})", R"({"sku":1})"}) {
    Json d = delta();
    d["customers"] = Json::array({rec(50)});
    // The bad record comes last, behind a valid customer and a valid product, so rows already
    // written by then must be rolled back.
    d["catalog"] = Json::array({rec(51), Json::parse(bad)});
    EXPECT_EQ(err(apply_master_delta(d)), "A master-data record has an invalid id.") << bad;
    EXPECT_EQ(dump_all(), before);
  }
}

TEST_F(MasterDelta, SettingsAndPermissionsNoneVersusValue) {
  auto context = [&] {
    const Json snap = ok(load_master_cache("s1"));
    return Json{snap["settings"], snap["permissions"]};
  };
  const Json stored = context();
  const std::string before = dump_all();

  Json one = delta();
  one["customers"] = Json::array({rec(60)});
  one["settings"] = {{"x", 1}};
  // Null counts as not supplied, so this request carries settings alone and is refused as a whole,
  // customer 60 included.
  one["permissions"] = nullptr;
  EXPECT_EQ(err(apply_master_delta(one)), "Incremental settings and permissions must be supplied together.");
  EXPECT_EQ(dump_all(), before);

  Json none = delta();
  none["settings"] = nullptr;
  none["permissions"] = nullptr;
  ok(apply_master_delta(none));
  EXPECT_EQ(context(), stored);
  EXPECT_EQ(checkpoint(), (Json{{"globalCursor", 130}, {"storeCursor", 46}}));

  // The delta before has already moved the checkpoint, so the default 120/45 would be refused
  // here.
  Json both = delta({{"globalCursor", 130}, {"storeCursor", 46}});
  both["settings"] = Json::array({1, 2.0});
  // False is a value like any other and replaces the stored permissions; only null or a missing
  // field means no change.
  both["permissions"] = false;
  ok(apply_master_delta(both));
  EXPECT_EQ(context(), (Json{Json::array({1, 2.0}), false}));
}

TEST_F(MasterDelta, EmptyListsChangeOnlyTheCheckpointRow) {
  const std::string before_records = Json(rows("master_customers", "s1")).dump();
  ok(apply_master_delta(delta()));
  EXPECT_EQ(Json(rows("master_customers", "s1")).dump(), before_records);
  EXPECT_EQ(ok(load_master_cache("s1"))["loadedAt"], "L1");
}

}  // namespace
}  // namespace talvex::master

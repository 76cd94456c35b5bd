/*
 * Exercises the staging of a bootstrap that arrives page by page. A page carries the token and
 * positions it expects to find, and is accepted only if they match the stored stage; it then adds
 * its records and leaves its own token and positions for the next page to present. So the order of
 * calls matters: tests stage a first page before they try a following one. Refusals are checked by
 * their exact message and by a dump that must not change.
 */
#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

class MasterStage : public MasterFixture {
 protected:
  // The stage of the fixture's first page: token T, positions 100, 50, 0.
  void stage_first_page() { ok(save_master_bootstrap_page(page(Json::array({rec(1)})))); }

  // Only the expected token and positions vary between callers. The rest is a valid page that
  // moves the stage to T2 and 200, 50, 9, so a refusal points to the lock values and not to the
  // content.
  static Json next_page(Json expected_token, Json expected_after) {
    Json p = page(Json::array({rec(2)}));
    p["expectedToken"] = std::move(expected_token);
    p["expectedAfter"] = std::move(expected_after);
    p["bootstrapToken"] = "T2";
    p["nextAfter"] = {{"customers", 200}, {"doctors", 50}, {"catalog", 9}};
    return p;
  }
};

TEST_F(MasterStage, FirstPageOnFreshScopeIsStagedAndLoadsBackAsSent) {
  EXPECT_TRUE(ok(load_master_bootstrap_stage("s1")).is_null());
  Json p = page(Json::array({rec(1)}), Json::array({rec(3)}), Json::array({rec(4)}));
  // The extremes of the 64-bit range must come back exact. A detour through floating point would
  // lose them, since a double can't hold INT64_MAX.
  p["checkpoint"] = {{"globalCursor", INT64_MAX}, {"storeCursor", INT64_MIN}};
  const Json saved = ok(save_master_bootstrap_page(p));
  const Json expected{{"bootstrapToken", "T"},
                      {"nextAfter", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}},
                      {"checkpoint", {{"globalCursor", INT64_MAX}, {"storeCursor", INT64_MIN}}},
                      {"complete", false},
                      {"loadedAt", "2024-05-01T10:00:00.000Z"},
                      {"settings", {{"currency", "INR"}}},
                      {"permissions", {{"canCreateCustomers", true}}}};
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(ok(load_master_bootstrap_stage("s1")), expected);
  EXPECT_EQ(ids("master_bootstrap_customers", "s1"), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids("master_bootstrap_doctors", "s1"), (std::vector<std::int64_t>{3}));
  EXPECT_EQ(ids("master_bootstrap_products", "s1"), (std::vector<std::int64_t>{4}));
}

// Without a stage, only a null token with all three positions at zero starts one. Each entry
// breaks one part of that: a token, a position above zero, a position below zero.
TEST_F(MasterStage, FreshScopeRefusesAnExpectedTokenOrPosition) {
  const Json refused[] = {
      next_page("T", {{"customers", 0}, {"doctors", 0}, {"catalog", 0}}),
      next_page(nullptr, {{"customers", 0}, {"doctors", 0}, {"catalog", 1}}),
      next_page(nullptr, {{"customers", -1}, {"doctors", 0}, {"catalog", 0}}),
  };
  ok(load_master_cache("other"));  // creates the tables
  const std::string before = dump_all();
  for (const auto& r : refused) {
    EXPECT_EQ(err(save_master_bootstrap_page(r)), "The master-data bootstrap stage is missing. Restart is required.");
    EXPECT_EQ(dump_all(), before);
  }
}

TEST_F(MasterStage, RunningStageAcceptsOnlyItsTokenAndPositions) {
  stage_first_page();
  const std::string before = dump_all();
  // Near misses on purpose: one position off by one, a token that differs only in case, and a null
  // token with the right positions. The last entry would be a valid start on a fresh scope, but a
  // running stage is not restarted by it.
  const Json refused[] = {
      next_page("T", {{"customers", 100}, {"doctors", 50}, {"catalog", 1}}),
      next_page("T", {{"customers", 100}, {"doctors", 51}, {"catalog", 0}}),
      next_page("other", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}),
      next_page("t", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}),
      next_page(nullptr, {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}),
      next_page(nullptr, {{"customers", 0}, {"doctors", 0}, {"catalog", 0}}),
  };
  for (const auto& r : refused) {
    EXPECT_EQ(err(save_master_bootstrap_page(r)), "The master-data bootstrap stage changed during sync. Retry required.")
        << r["expectedToken"] << r["expectedAfter"];
    EXPECT_EQ(dump_all(), before);
  }
  const Json accepted = next_page("T", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}});
  ok(save_master_bootstrap_page(accepted));
  // A following page adds to the staged records: customer 1 from the first page is still there
  // beside 2.
  EXPECT_EQ(ids("master_bootstrap_customers", "s1"), (std::vector<std::int64_t>{1, 2}));
  // The lock moved on: the same page again presents stale values.
  EXPECT_EQ(err(save_master_bootstrap_page(accepted)),
            "The master-data bootstrap stage changed during sync. Retry required.");
  const Json stage = ok(load_master_bootstrap_stage("s1"));
  EXPECT_EQ(stage["bootstrapToken"], "T2");
  EXPECT_EQ(stage["nextAfter"], (Json{{"customers", 200}, {"doctors", 50}, {"catalog", 9}}));
}

TEST_F(MasterStage, BadRecordInTheMiddleOfAPageLeavesNothingBehind) {
  stage_first_page();
  const std::string before = dump_all();
  // The lock values are the right ones, so the refusals below come from the records alone. The
  // same page can be tried twice because a refused page does not move the lock.
  Json p = next_page("T", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}});
  p["customers"] = Json::array({rec(7), rec(0), rec(8)});
  EXPECT_EQ(err(save_master_bootstrap_page(p)), "A master-data record has an invalid id.");
  p["customers"] = Json::array({rec(7)});
  // The id 9.0 equals 9 in value but is written as a floating-point number, and only integers
  // count as ids. The valid customer 7 and product 9 ahead of it must not stay behind.
  p["catalog"] = Json::array({rec(9), Json::parse(R"({"id":9.0})")});
  EXPECT_EQ(err(save_master_bootstrap_page(p)), "A master-data record has an invalid id.");
  EXPECT_EQ(dump_all(), before);
}

TEST_F(MasterStage, StoredCompleteAndSettingsAreReadLeniently) {
  Json p = page();
  p["complete"] = true;
  ok(save_master_bootstrap_page(p));
  EXPECT_EQ(ok(load_master_bootstrap_stage("s1"))["complete"], true);
  // Values the command itself would not have stored: any nonzero number reads as complete, and
  // settings that can't be parsed read as null instead of failing the load. The text 'null' is
  // valid JSON and gives null as well.
  exec("UPDATE master_bootstrap_stages SET complete = 7, settings_json = 'not json', permissions_json = 'null'");
  const Json stage = ok(load_master_bootstrap_stage("s1"));
  EXPECT_EQ(stage["complete"], true);
  EXPECT_TRUE(stage["settings"].is_null());
  EXPECT_TRUE(stage["permissions"].is_null());
  exec("UPDATE master_bootstrap_stages SET complete = 0");
  EXPECT_EQ(ok(load_master_bootstrap_stage("s1"))["complete"], false);
}

// Positions get no such leniency, because the lock depends on them. Loading and saving both stop
// at the bad column, each with its own opening words before the same detail.
TEST_F(MasterStage, WronglyTypedStageColumnsFailWithTheirText) {
  stage_first_page();
  exec("UPDATE master_bootstrap_stages SET after_customers = 'x'");
  EXPECT_EQ(err(load_master_bootstrap_stage("s1")),
            "Unable to load the master-data bootstrap stage: column after_customers holds text, expected integer");
  const std::string before = dump_all();
  // These values match the stage as it was first stored, so the unreadable column is the only
  // thing that can refuse the page.
  EXPECT_EQ(err(save_master_bootstrap_page(next_page("T", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}))),
            "Unable to verify the master-data bootstrap stage: column after_customers holds text, expected integer");
  EXPECT_EQ(dump_all(), before);
}

TEST_F(MasterStage, ClearDropsOnlyTheScopesStage) {
  // Clearing a scope that has no stage succeeds and answers null.
  EXPECT_TRUE(ok(clear_master_bootstrap_stage("s1")).is_null());
  stage_first_page();
  Json other = page(Json::array({rec(1)}), Json::array({rec(2)}), Json::array({rec(3)}));
  // A scope that differs only in case is a separate scope, so its stage and records must outlast
  // the clearing of s1.
  other["scope"] = "S1";
  ok(save_master_bootstrap_page(other));
  EXPECT_TRUE(ok(clear_master_bootstrap_stage("s1")).is_null());
  EXPECT_TRUE(ok(load_master_bootstrap_stage("s1")).is_null());
  EXPECT_TRUE(rows("master_bootstrap_customers", "s1").empty());
  EXPECT_FALSE(ok(load_master_bootstrap_stage("S1")).is_null());
  EXPECT_EQ(ids("master_bootstrap_doctors", "S1"), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids("master_bootstrap_products", "S1"), (std::vector<std::int64_t>{3}));
}

}  // namespace
}  // namespace talvex::master

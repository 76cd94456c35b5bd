// The cache read at program start answers the first load only while nothing
// has been written since, only for its own scope and only once.
#include <functional>
#include <thread>

#include "master/cache_preread.h"
#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

class MasterPreparedRead : public MasterFixture {
 protected:
  void SetUp() override {
    MasterFixture::SetUp();
    seed();
  }
  void TearDown() override {
    drop_prepared_cache_read();
    MasterFixture::TearDown();
  }

  void seed() {
    drop_prepared_cache_read();
    std::filesystem::remove_all(app_dir);
    // s1 is the store refreshed last, so it is the one read at start.
    Json s2 = replace_request(Json::array({rec(1, "s2")}), Json::array(), Json::array());
    s2["scope"] = "s2";
    s2["loadedAt"] = "2024-05-01T09:00:00.000Z";
    ok(replace_master_cache(s2));
    Json s1 = replace_request(Json::array({rec(1, "stored")}), Json::array(), Json::array({rec(9)}));
    s1["loadedAt"] = "2024-05-01T10:00:00.000Z";
    ok(replace_master_cache(s1));
  }

  static void prepare() {
    expect_prepared_cache_read();
    prepare_master_cache_read();
  }

  // Changes a row behind the commands' back, raising no serial: a load that
  // still shows "stored" was answered from the read made before.
  void change_unseen() const { exec("UPDATE master_customers SET payload_json = '{\"id\":1,\"name\":\"later\"}' WHERE scope = 's1'"); }

  std::string customer_name(const std::string& scope) {
    return ok(load_master_cache(scope))["customers"][0]["name"].get<std::string>();
  }
};

TEST_F(MasterPreparedRead, AnsweredOnlyWhileNothingWasWrittenAndOnlyOnce) {
  const Json profile{{"scope", "s2"}, {"customers", Json::array({rec(1000000000000)})}, {"doctors", Json::array()}};
  const struct {
    const char* name;
    std::function<void()> between;
    const char* first;  // the name the first load of s1 shows
  } cases[] = {
      {"nothing happened", [] {}, "stored"},
      {"a write to another store", [&] { ok(upsert_master_profiles(profile)); }, "later"},
      {"a write that was refused and rolled back", [] { err(finish_master_bootstrap("s1")); }, "stored"},
      {"another store was asked for first", [&] { EXPECT_EQ(customer_name("s2"), "s2"); }, "later"},
      {"dropped after its time", [] { drop_prepared_cache_read(); }, "later"},
  };
  for (const auto& c : cases) {
    seed();
    prepare();
    change_unseen();
    c.between();
    EXPECT_EQ(customer_name("s1"), c.first) << c.name;
    // Once answered or passed over, it is gone.
    EXPECT_EQ(customer_name("s1"), "later") << c.name;
  }
}

TEST_F(MasterPreparedRead, TheServedReplyIsTheWholeSnapshot) {
  const Json fresh = ok(load_master_cache("s1"));
  prepare();
  EXPECT_EQ(ok(load_master_cache("s1")), fresh);
}

TEST_F(MasterPreparedRead, ALoadArrivingBeforeTheReadIsDoneWaitsForIt) {
  expect_prepared_cache_read();
  std::string name;
  std::thread load([&] { name = customer_name("s1"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Seen by the read, not by the load's own snapshot begun before it.
  change_unseen();
  prepare_master_cache_read();
  load.join();
  EXPECT_EQ(name, "later");
}

TEST_F(MasterPreparedRead, NoDatabaseFileIsNeitherReadNorCreated) {
  std::filesystem::remove_all(app_dir);
  prepare();
  EXPECT_FALSE(std::filesystem::exists(database_path()));
  EXPECT_TRUE(ok(load_master_cache("s1")).is_null());
}

}  // namespace
}  // namespace talvex::master

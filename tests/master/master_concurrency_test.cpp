/*
 * Drives the bootstrap commands from several threads at once against one database file and checks
 * that a busy database makes them wait, not fail. One test holds the write lock on a connection of
 * its own while a page save runs; the other races two whole bootstraps and a series of loads. Both
 * first load the cache once on the main thread, so that the tables are there before any lock or
 * thread needs them.
 */
#include <chrono>
#include <future>

#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;
using namespace std::chrono_literals;

class MasterConcurrency : public MasterFixture {
 protected:
  // A run of pages for one scope, each presenting the stage the last one left.
  std::vector<CommandReply> stage_pages(const std::string& scope, int pages, int per_page) {
    std::vector<CommandReply> replies;
    // A null token marks the first page. From then on each request presents the bootstrapToken and
    // nextAfter of the page before.
    Json expected_token = nullptr;
    Json expected_after = {{"customers", 0}, {"doctors", 0}, {"catalog", 0}};
    for (int p = 0; p < pages; ++p) {
      Json records = Json::array();
      for (int i = 0; i < per_page; ++i) records.push_back(rec(p * per_page + i + 1, std::string(200, 'n')));
      Json request = page(Json::array(), Json::array(), std::move(records));
      request["scope"] = scope;
      request["expectedToken"] = expected_token;
      request["expectedAfter"] = expected_after;
      request["bootstrapToken"] = "T-" + scope;
      // Positions equal the last id sent: with per_page 400, page 1 carries ids 401 to 800 and
      // ends at catalog 800.
      request["nextAfter"] = {{"customers", 0}, {"doctors", 0}, {"catalog", (p + 1) * per_page}};
      request["complete"] = p + 1 == pages;
      replies.push_back(save_master_bootstrap_page(request));
      expected_token = request["bootstrapToken"];
      expected_after = request["nextAfter"];
    }
    replies.push_back(finish_master_bootstrap(scope));
    return replies;
  }
};

TEST_F(MasterConcurrency, WriterWaitsForAHeldWriteLockInsteadOfFailing) {
  ok(load_master_cache("s1"));
  auto holder = raw();
  holder.set_busy_timeout(5s);
  // Immediate takes the write lock at once, before the save thread starts.
  db::Transaction lock(holder, db::Transaction::Mode::Immediate);
  holder.exec("INSERT INTO master_checkpoints VALUES ('s1', 120, 45, 'L')");

  const auto started = std::chrono::steady_clock::now();
  // The page's first statement is a read; it must still wait for the lock.
  auto save = std::async(std::launch::async, [&] { return save_master_bootstrap_page(page(Json::array({rec(1)}))); });
  // A timeout here is the wanted result: the save is still waiting, and only the commit below lets
  // it go on.
  ASSERT_EQ(save.wait_for(600ms), std::future_status::timeout);
  lock.commit();
  const CommandReply reply = save.get();
  EXPECT_TRUE(reply.ok) << reply.error;
  EXPECT_GE(std::chrono::steady_clock::now() - started, 600ms);
  EXPECT_EQ(ids("master_bootstrap_customers", "s1"), (std::vector<std::int64_t>{1}));
}

TEST_F(MasterConcurrency, TwoBootstrapsAndALoadAtOnceAllSucceed) {
  ok(load_master_cache("s1"));  // the file and tables exist before the race
  auto a = std::async(std::launch::async, [&] { return stage_pages("s1", 8, 400); });
  auto b = std::async(std::launch::async, [&] { return stage_pages("s2", 8, 400); });
  auto loads = std::async(std::launch::async, [&] {
    std::vector<CommandReply> out;
    for (int i = 0; i < 10; ++i) out.push_back(load_master_cache("s1"));
    return out;
  });
  for (auto* f : {&a, &b}) {
    for (const CommandReply& r : f->get()) EXPECT_TRUE(r.ok) << r.error;
  }
  for (const CommandReply& r : loads.get()) {
    ASSERT_TRUE(r.ok) << r.error;
    // A load sees a finished bootstrap wholly or not at all.
    if (!r.value.is_null()) {
      // 8 pages of 400 records give 3200; any other count would mean a half-installed catalog.
      EXPECT_EQ(r.value["catalog"].size(), 3200u);
    }
  }
  EXPECT_EQ(ids("master_products", "s1").size(), 3200u);
  EXPECT_EQ(ids("master_products", "s2").size(), 3200u);
}

}  // namespace
}  // namespace talvex::master

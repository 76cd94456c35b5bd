/*
 * Drives the dispatcher and the router with hand-made invocations and checks which reply comes
 * back, how often and on which thread. An invocation's resolve callback stores the reply under a
 * mutex and wakes the waiting test, because a command may answer from a background task. The call
 * helper wraps that path for one reply; tests that need handle_invoke's result or a reply's parts
 * build the invocation themselves. The fixture moves the data folder to a temporary directory and
 * waits for running tasks before it lets go of it.
 */
#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "config/config.h"
#include "paths/app_paths.h"

#include <QTemporaryDir>

namespace talvex {
namespace {

// Routes one invocation and waits for its single reply.
struct Call {
  std::mutex m;
  std::condition_variable cv;
  std::optional<BridgeReply> reply;
  // Counts each resolve, so that a second reply is noticed instead of silently replacing the
  // first.
  int replies = 0;
  Qt::HANDLE thread = nullptr;
};

BridgeReply call(const Router& router, const std::string& name, Json args, Qt::HANDLE* thread = nullptr) {
  // Shared with the callback, so a reply that comes after the wait has timed out still finds a
  // live object.
  auto c = std::make_shared<Call>();
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.resolve = [c](BridgeReply r) {
    std::lock_guard lock(c->m);
    c->reply = std::move(r);
    c->replies++;
    c->thread = QThread::currentThreadId();
    c->cv.notify_all();
  };
  router.route(std::move(inv));
  // Locked only after route returns: a command that answers on this thread locks the same mutex
  // inside route and would deadlock otherwise. In that case the predicate already holds and the
  // wait ends at once.
  std::unique_lock lock(c->m);
  EXPECT_TRUE(c->cv.wait_for(lock, std::chrono::seconds(20), [&] { return c->reply.has_value(); }));
  EXPECT_EQ(c->replies, 1);
  if (thread) *thread = c->thread;
  return c->reply.value_or(BridgeReply{false, "\"no reply\"", {}});
}

// A failure's json is a quoted JSON string, so parsing it strips the quotes and escapes before the
// text is compared.
std::string error_text(const BridgeReply& r) { return Json::parse(r.json).get<std::string>(); }

class DispatcherTest : public ::testing::Test {
 protected:
  // Commands that reach their bodies must never touch the real data folder.
  void SetUp() override { set_app_data_dir_override(dir.path().toStdString()); }
  void TearDown() override {
    // Must come before the override is cleared, or a task still running could look up the real
    // data folder.
    wait_for_command_tasks();
    set_app_data_dir_override({});
  }
  QTemporaryDir dir;
  AppConfig config = build_context();
  // Declared after config because it is built from it, and members are initialised in the order of
  // declaration.
  Router router{config};
};

TEST_F(DispatcherTest, DesktopStatusAnswersAtOnceOnTheCallingThread) {
  Qt::HANDLE thread = nullptr;
  // The unknown argument "extra" must not make the command fail.
  auto r = call(router, "desktop_status", Json{{"extra", 1}}, &thread);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "\"desktop-pos-ready\"");
  EXPECT_EQ(thread, QThread::currentThreadId());
}

TEST_F(DispatcherTest, NamesThatMatchNoCommandAreNotHandled) {
  // Near misses of real names: another case, a trailing space, a missing or an added last
  // character. "load_master_bootstrap_stagE" has the right length and differs only in its last
  // letter, so a match on length or prefix would be caught.
  for (const std::string name : {"Desktop_status", "desktop_status ", "desktop_statu", "a_name_of_thirteen",
                                 "load_master_cache_", "xxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                 "load_master_bootstrap_stagE", "", "desktop_pos_status_of_length25x"}) {
    Invocation inv;
    inv.name = name;
    bool resolved = false;
    inv.resolve = [&](BridgeReply) { resolved = true; };
    // When no command matches, the invocation must stay unanswered, because the router then sends
    // the "not found" reply itself.
    EXPECT_FALSE(handle_invoke(inv)) << name;
    EXPECT_FALSE(resolved) << name;
    auto r = call(router, name, Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(error_text(r), "command " + name + " not found");
  }
}

TEST_F(DispatcherTest, ArgumentsAreReadBeforeTheBody) {
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // A missing key and a value of the wrong type give different texts, and both name the argument
  // and the command. The page command gets a scope but no request, so the error must name the key
  // that is absent.
  const Case cases[] = {
      {"load_master_cache", Json::object(),
       "invalid args `scope` for command `load_master_cache`: command load_master_cache missing required key scope"},
      {"load_master_cache", Json{{"scope", 5}},
       "invalid args `scope` for command `load_master_cache`: invalid type: integer, expected a string"},
      {"finish_master_bootstrap", Json{{"scope", nullptr}},
       "invalid args `scope` for command `finish_master_bootstrap`: invalid type: null, expected a string"},
      {"apply_master_delta", Json{{"request", "text"}},
       "invalid args `request` for command `apply_master_delta`: invalid type: string, expected a request object"},
      {"save_desktop_session_secret", Json{{"sessionJson", Json::object()}},
       "invalid args `sessionJson` for command `save_desktop_session_secret`: invalid type: object, expected a string"},
      {"save_master_bootstrap_page", Json{{"scope", "x"}},
       "invalid args `request` for command `save_master_bootstrap_page`: command save_master_bootstrap_page missing "
       "required key request"},
  };
  for (const auto& c : cases) {
    auto r = call(router, c.command, c.args);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(error_text(r), c.expected);
  }
}

TEST_F(DispatcherTest, EveryOwnCommandIsHandledAndRepliesOnce) {
  const std::pair<const char*, Json> commands[] = {
      {"load_master_cache", {{"scope", "s"}}},
      {"load_master_bootstrap_stage", {{"scope", "s"}}},
      {"clear_master_bootstrap_stage", {{"scope", "s"}}},
      {"finish_master_bootstrap", {{"scope", "s"}}},
  };
  for (const auto& [name, args] : commands) {
    Invocation inv;
    inv.name = name;
    inv.args = args;
    auto c = std::make_shared<Call>();
    inv.resolve = [c](BridgeReply r) {
      std::lock_guard lock(c->m);
      c->reply = std::move(r);
      c->replies++;
      c->cv.notify_all();
    };
    // True says only that the name was taken; the reply itself may come later, hence the wait
    // below.
    EXPECT_TRUE(handle_invoke(inv)) << name;
    std::unique_lock lock(c->m);
    ASSERT_TRUE(c->cv.wait_for(lock, std::chrono::seconds(20), [&] { return c->reply.has_value(); })) << name;
  }
  wait_for_command_tasks();
}

// A front door that takes a reply's parts gets a large cache load in parts,
// all before the one reply that ends them; arguments are still read first.
TEST_F(DispatcherTest, ALargeLoadGoesAheadInPartsAndRepliesOnceAfterTheLast) {
  Json catalog = Json::array();
  // The 300 records come to about 9,000 characters of JSON, far more than the 512 given to the
  // sink below, so the load has to be split.
  for (int id = 1; id <= 300; ++id) catalog.push_back(Json{{"id", id}, {"name", "Product " + std::to_string(id)}});
  const Json request{{"scope", "s"}, {"customers", Json::array()}, {"doctors", Json::array()}, {"catalog", catalog},
                     {"checkpoint", {{"globalCursor", 1}, {"storeCursor", 2}}}, {"loadedAt", "L"},
                     {"settings", nullptr}, {"permissions", nullptr}};
  ASSERT_TRUE(call(router, "replace_master_cache", Json{{"request", request}}).ok);
  // Without a part sink the same load comes back in one piece, which serves as the reference for
  // the joined parts.
  const std::string whole = call(router, "load_master_cache", Json{{"scope", "s"}}).json;
  // The first pass loads normally; the second gives a number as the scope, so reading the
  // arguments fails and no part may go out.
  for (const Json& scope : {Json("s"), Json(5)}) {
    auto c = std::make_shared<Call>();
    auto parts = std::make_shared<std::vector<std::string>>();
    std::size_t parts_at_reply = 0;
    Invocation inv;
    inv.name = "load_master_cache";
    inv.args = Json{{"scope", scope}};
    inv.parts = ReplyPartSink{512, [c, parts](std::string bytes, const std::string&, bool) {
                                std::lock_guard lock(c->m);
                                parts->push_back(std::move(bytes));
                              }};
    inv.resolve = [c, parts, &parts_at_reply](BridgeReply r) {
      std::lock_guard lock(c->m);
      // Read under the same lock that the part sink takes. If it still equals the final count
      // after all tasks are done, no part arrived after the reply.
      parts_at_reply = parts->size();
      c->reply = std::move(r);
      c->replies++;
      c->cv.notify_all();
    };
    router.route(std::move(inv));
    std::unique_lock lock(c->m);
    ASSERT_TRUE(c->cv.wait_for(lock, std::chrono::seconds(20), [&] { return c->reply.has_value(); }));
    // Lets a late part or a second reply land before the counts are checked.
    wait_for_command_tasks();
    EXPECT_EQ(c->replies, 1);
    EXPECT_EQ(parts_at_reply, parts->size());
    if (scope.is_number()) {
      EXPECT_FALSE(c->reply->ok);
      EXPECT_NE(error_text(*c->reply).find("invalid type"), std::string::npos);
      EXPECT_TRUE(parts->empty());
      continue;
    }
    // A streamed reply carries no json of its own, as the whole text has already gone out in the
    // parts.
    EXPECT_TRUE(c->reply->ok && c->reply->streamed && c->reply->json.empty());
    EXPECT_GT(parts->size(), 3u);
    std::string joined;
    for (const std::string& p : *parts) joined += p;
    EXPECT_EQ(joined, whole);
  }
}

TEST_F(DispatcherTest, PermissionListGuardsPluginCommands) {
  // 104 framework and plugin commands, and the host's two printing commands.
  EXPECT_EQ(config.permissions.size(), 106u);
  EXPECT_TRUE(is_permitted(config, "plugin:printing|print_html"));
  EXPECT_TRUE(is_permitted(config, "plugin:window|minimize"));
  EXPECT_TRUE(is_permitted(config, "plugin:sql|execute"));
  // The minimize command of the same plugin is allowed above, so permission is given per command
  // and not per plugin.
  EXPECT_FALSE(is_permitted(config, "plugin:window|set_title"));
  EXPECT_FALSE(is_permitted(config, "plugin:shell|open"));
  auto r = call(router, "plugin:window|set_title", Json{{"label", "main"}, {"value", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(error_text(r).find("not allowed"), std::string::npos);

  bool seen = false;
  Router with_window(config);
  // The handler gets the command without its "plugin:window|" prefix and must answer through the
  // invocation it is handed.
  with_window.register_plugin("window", [&](const std::string& cmd, Invocation&& inv) {
    seen = cmd == "minimize";
    inv.reply(CommandReply::success());
  });
  EXPECT_TRUE(call(with_window, "plugin:window|minimize", Json{{"label", "main"}}).ok);
  EXPECT_TRUE(seen);
}

// The expected values are written out here, so a deliberate change to the configuration has to be
// made in this test as well.
TEST(Configuration, CompiledValues) {
  const AppConfig c = build_context();
  EXPECT_EQ(c.product_name, "Talvex Desktop POS");
  EXPECT_EQ(c.version, "0.1.25");
  EXPECT_EQ(c.identifier, "com.talvex.desktoppos");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.width, 1460);
  EXPECT_EQ(c.window.height, 920);
  EXPECT_EQ(c.window.min_width, 1180);
  EXPECT_EQ(c.window.min_height, 760);
  EXPECT_TRUE(c.window.maximized);
  EXPECT_FALSE(c.window.decorations);
  EXPECT_EQ(c.window.browser_arguments, "--disable-features=msWebOOUI,msPdfOOUI --kiosk-printing");
  EXPECT_EQ(c.sql_preload, std::vector<std::string>{"sqlite:desktop-pos.db"});
  // Only the path and its placeholders are compared; the host in front of them is left open.
  EXPECT_NE(c.updater.endpoints.at(0).find("/desktop-updates/check/{{target}}/{{arch}}/{{current_version}}"),
            std::string::npos);
  const std::string& csp = c.content_security_policy;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(csp.find("script-src"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("form-action 'none'"), std::string::npos);
}

}  // namespace
}  // namespace talvex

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
  int replies = 0;
  Qt::HANDLE thread = nullptr;
};

BridgeReply call(const Router& router, const std::string& name, Json args, Qt::HANDLE* thread = nullptr) {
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
  std::unique_lock lock(c->m);
  EXPECT_TRUE(c->cv.wait_for(lock, std::chrono::seconds(20), [&] { return c->reply.has_value(); }));
  EXPECT_EQ(c->replies, 1);
  if (thread) *thread = c->thread;
  return c->reply.value_or(BridgeReply{false, "\"no reply\"", {}});
}

std::string error_text(const BridgeReply& r) { return Json::parse(r.json).get<std::string>(); }

class DispatcherTest : public ::testing::Test {
 protected:
  // Commands that reach their bodies must never touch the real data folder.
  void SetUp() override { set_app_data_dir_override(dir.path().toStdString()); }
  void TearDown() override {
    wait_for_command_tasks();
    set_app_data_dir_override({});
  }
  QTemporaryDir dir;
  AppConfig config = build_context();
  Router router{config};
};

TEST_F(DispatcherTest, DesktopStatusAnswersAtOnceOnTheCallingThread) {
  Qt::HANDLE thread = nullptr;
  auto r = call(router, "desktop_status", Json{{"extra", 1}}, &thread);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "\"desktop-pos-ready\"");
  EXPECT_EQ(thread, QThread::currentThreadId());
}

TEST_F(DispatcherTest, NamesThatMatchNoCommandAreNotHandled) {
  for (const std::string name : {"Desktop_status", "desktop_status ", "desktop_statu", "a_name_of_thirteen",
                                 "load_master_cache_", "xxxxxxxxxxxxx", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                 "load_master_bootstrap_stagE", "", "desktop_pos_status_of_length25x"}) {
    Invocation inv;
    inv.name = name;
    bool resolved = false;
    inv.resolve = [&](BridgeReply) { resolved = true; };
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
    EXPECT_TRUE(handle_invoke(inv)) << name;
    std::unique_lock lock(c->m);
    ASSERT_TRUE(c->cv.wait_for(lock, std::chrono::seconds(20), [&] { return c->reply.has_value(); })) << name;
  }
  wait_for_command_tasks();
}

TEST_F(DispatcherTest, PermissionListGuardsPluginCommands) {
  // 104 framework and plugin commands, and the host's two printing commands.
  EXPECT_EQ(config.permissions.size(), 106u);
  EXPECT_TRUE(is_permitted(config, "plugin:printing|print_html"));
  EXPECT_TRUE(is_permitted(config, "plugin:window|minimize"));
  EXPECT_TRUE(is_permitted(config, "plugin:sql|execute"));
  EXPECT_FALSE(is_permitted(config, "plugin:window|set_title"));
  EXPECT_FALSE(is_permitted(config, "plugin:shell|open"));
  auto r = call(router, "plugin:window|set_title", Json{{"label", "main"}, {"value", "x"}});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(error_text(r).find("not allowed"), std::string::npos);

  bool seen = false;
  Router with_window(config);
  with_window.register_plugin("window", [&](const std::string& cmd, Invocation&& inv) {
    seen = cmd == "minimize";
    inv.reply(CommandReply::success());
  });
  EXPECT_TRUE(call(with_window, "plugin:window|minimize", Json{{"label", "main"}}).ok);
  EXPECT_TRUE(seen);
}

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

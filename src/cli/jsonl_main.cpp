// A second front door to the same commands: JSON lines on standard input and
// output, for browser end-to-end tests and tools that need the real native
// commands without the window.
//   in:  {"id": 1, "cmd": "load_master_cache", "args": {"scope": "..."}}
//   out: {"id": 1, "ok": true, "payload": <reply JSON>}
//        {"channel": 7, "message": <event JSON>}
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <iostream>
#include <mutex>
#include <string>

#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "core/json_validate.h"
#include "config/config.h"
#include "plugins/sql/sql_plugin.h"
#include "plugins/updater/updater_plugin.h"

using talvex::Json;

namespace {

std::mutex g_out;

void write_line(const Json& j) {
  std::lock_guard lock(g_out);
  std::cout << talvex::dump_json(j) << '\n' << std::flush;
}

// The reply text is already JSON: it goes out as it is, never re-parsed.
void write_reply(const Json& id, const talvex::BridgeReply& r) {
  std::string line = "{\"id\":" + talvex::dump_json(id) + ",\"ok\":" + (r.ok ? "true" : "false") + ",\"payload\":";
  line += r.json;
  line += "}\n";
  std::lock_guard lock(g_out);
  std::cout << line << std::flush;
}

// One request object; on a fault, the reason and, when it can be read, the id.
Json read_request(const std::string& line, Json& id, std::string& error) {
  if (!talvex::json_depth_within(line, talvex::kMaxJsonDepth + 1)) {
    // Only the top level is kept, so the id can still be answered.
    const Json top = Json::parse(line, [](int depth, Json::parse_event_t, Json&) { return depth <= 1; }, false);
    if (top.is_object() && top.contains("id")) id = top["id"];
    error = "JSON nested deeper than " + std::to_string(talvex::kMaxJsonDepth) + " levels";
    return nullptr;
  }
  Json request;
  try {
    request = Json::parse(line);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  if (!request.is_object()) {
    error = "expected a JSON object";
    return nullptr;
  }
  if (request.contains("id")) id = request["id"];
  if (!request.contains("cmd") || !request["cmd"].is_string()) {
    error = "`cmd` must be the command's name as text";
    return nullptr;
  }
  return request;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const talvex::AppConfig& config = talvex::app_config();
  talvex::Router router(config);
  talvex::register_sql_plugin(router, config);
  talvex::register_updater_plugin(router, config);

  QThread* reader = QThread::create([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      QMetaObject::invokeMethod(&app, [&router, line] {
        Json id = nullptr;
        std::string error;
        const Json request = read_request(line, id, error);
        if (!error.empty()) {
          write_line({{"id", id}, {"ok", false}, {"payload", "malformed request line: " + error}});
          return;
        }
        talvex::Invocation inv;
        inv.name = request["cmd"].get<std::string>();
        inv.args = request.contains("args") ? request["args"] : Json::object();
        inv.resolve = [id](talvex::BridgeReply r) { write_reply(id, r); };
        inv.send_event = [](long long channel, const Json& message) {
          write_line({{"channel", channel}, {"message", message}});
        };
        if (!inv.args.is_object()) {
          inv.reject("invalid arguments for command " + inv.name + ": expected a JSON object");
          return;
        }
        router.route(std::move(inv));
      });
    }
    QMetaObject::invokeMethod(&app, [] {
      talvex::wait_for_command_tasks();
      QCoreApplication::quit();
    });
  });
  reader->start();
  const int rc = app.exec();
  reader->wait();
  delete reader;
  return rc;
}

#pragma once
// Calls a plugin command through a Router and waits for its one reply,
// collecting the channel events sent before it.
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/router.h"

namespace talvex::testing_support {

struct PluginResult {
  bool ok = false;
  Json value;        // the reply value, or the error text
  std::vector<Json> events;
  bool answered = false;
};

inline PluginResult call_plugin(const Router& router, const std::string& name, Json args,
                                std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  struct Shared {
    std::mutex m;
    std::vector<Json> events;
    std::promise<BridgeReply> reply;
  };
  auto shared = std::make_shared<Shared>();
  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.resolve = [shared](BridgeReply r) { shared->reply.set_value(std::move(r)); };
  inv.send_event = [shared](long long, const Json& message) {
    std::lock_guard lock(shared->m);
    shared->events.push_back(message);
  };
  auto future = shared->reply.get_future();
  router.route(std::move(inv));
  PluginResult out;
  if (future.wait_for(wait) != std::future_status::ready) return out;
  const BridgeReply r = future.get();
  out.answered = true;
  out.ok = r.ok;
  out.value = Json::parse(r.json);
  std::lock_guard lock(shared->m);
  out.events = shared->events;
  return out;
}

}  // namespace talvex::testing_support

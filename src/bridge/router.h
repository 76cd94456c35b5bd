#pragma once
#include <functional>
#include <string>

#include "bridge/invocation.h"
#include "config/config.h"

namespace talvex {

// A plugin answers the commands of its family ("sql" for "plugin:sql|load").
// It gets the command part ("load") and owns the invocation from then on.
using PluginHandler = std::function<void(const std::string& command, Invocation&& invocation)>;

class Router {
 public:
  explicit Router(const AppConfig& config) : config_(config) {}

  void register_plugin(const std::string& family, PluginHandler handler);

  // Every page invocation enters here: plugin commands are checked against the
  // permission list before any plugin sees them; the rest go to handle_invoke.
  void route(Invocation&& invocation) const;

 private:
  const AppConfig& config_;
  std::vector<std::pair<std::string, PluginHandler>> plugins_;
};

}  // namespace talvex

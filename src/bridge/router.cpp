/*
 * Sends names beginning with "plugin:" to the handler registered for their family, after a
 * permission check, and all others to the command dispatcher, rejecting what nobody takes.
 */
#include "bridge/router.h"

#include "bridge/dispatcher.h"

namespace talvex {

void Router::register_plugin(const std::string& family, PluginHandler handler) {
  plugins_.emplace_back(family, std::move(handler));
}

void Router::route(Invocation&& inv) const {
  const std::string prefix = "plugin:";
  if (inv.name.rfind(prefix, 0) == 0) {
    if (!is_permitted(config_, inv.name)) {
      inv.reject(inv.name + " not allowed: the command is not in the permission list of window \"main\"");
      return;
    }
    const auto bar = inv.name.find('|');
    // "plugin:demo|run" gives family "demo" and command "run". Without a bar the count is huge, so
    // the family is the whole rest.
    const std::string family = inv.name.substr(prefix.size(), bar - prefix.size());
    const std::string command = bar == std::string::npos ? std::string() : inv.name.substr(bar + 1);
    // The first match wins when a family is registered twice.
    for (const auto& [name, handler] : plugins_) {
      if (name == family) {
        handler(command, std::move(inv));
        return;
      }
    }
    inv.reject("plugin " + family + " not found");
    return;
  }
  const std::string name = inv.name;
  if (!invoke_handler_call_once(inv)) inv.reject("command " + name + " not found");
}

}  // namespace talvex

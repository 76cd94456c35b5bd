#include "plugins/updater/updater_plugin.h"

namespace talvex {

void register_updater_plugin(Router& router, const AppConfig&) {
  router.register_plugin("updater", [](const std::string& cmd, Invocation&& inv) {
    inv.reject("plugin:updater|" + cmd + " is not available in this build");
  });
  router.register_plugin("resources", [](const std::string& cmd, Invocation&& inv) {
    inv.reject("plugin:resources|" + cmd + " is not available in this build");
  });
}

}  // namespace talvex

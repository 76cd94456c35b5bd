#include "plugins/sql/sql_plugin.h"

namespace talvex {

void register_sql_plugin(Router& router, const AppConfig&) {
  router.register_plugin("sql", [](const std::string& cmd, Invocation&& inv) {
    inv.reject("plugin:sql|" + cmd + " is not available in this build");
  });
}

}  // namespace talvex

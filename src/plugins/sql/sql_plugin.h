#pragma once
#include "bridge/router.h"

namespace talvex {

// "sql": the page's statement access to desktop-pos.db.
void register_sql_plugin(Router& router, const AppConfig& config);

}  // namespace talvex

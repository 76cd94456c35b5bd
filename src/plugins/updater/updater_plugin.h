#pragma once
#include "bridge/router.h"

namespace talvex {

// "updater" and "resources": check, download, verify and install updates.
void register_updater_plugin(Router& router, const AppConfig& config);

}  // namespace talvex

#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "bridge/router.h"

namespace talvex {

// What tests and the platform may set beyond the compiled configuration.
struct UpdaterOptions {
  std::filesystem::path download_dir;               // empty: <app data>/updates
  std::int64_t max_download_bytes = 1LL << 30;      // larger updates are refused
  std::int64_t max_check_bytes = 1 << 20;           // the service's answer
  int default_check_timeout_ms = 30000;             // when the page sends none
  int download_stall_timeout_ms = 60000;            // no byte for this long ends a download
  // Starts the verified installer; empty: the platform's launcher.
  std::function<bool(const std::filesystem::path&, std::string& error)> start_installer;
  // Ends the program after the installer started; empty: exit code 0.
  std::function<void()> exit_program;
};

// "updater" and "resources": check, download, verify and install updates.
void register_updater_plugin(Router& router, const AppConfig& config);
void register_updater_plugin(Router& router, const AppConfig& config, UpdaterOptions options);

}  // namespace talvex

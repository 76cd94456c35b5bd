/*
 * Works out where the application keeps its data and database file, preferring an override set at
 * run time to the platform's own folder. Nothing here creates the folder.
 */
#include "paths/app_paths.h"

#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace talvex {
namespace {

std::mutex g_mutex;
std::filesystem::path g_override;

std::filesystem::path platform_data_home() {
#ifdef _WIN32
  PWSTR raw = nullptr;
  std::filesystem::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw))) result = raw;
  // Needed after a failed call too; freeing a null pointer does nothing.
  CoTaskMemFree(raw);
  return result;
#else
  // A relative value is ignored, as the XDG rules ask, and HOME is used instead.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share";
#endif
}

}  // namespace

std::filesystem::path app_data_dir() {
  {
    std::lock_guard lock(g_mutex);
    if (!g_override.empty()) return g_override;
  }
  return platform_data_home() / "com.talvex.desktoppos";
}

std::filesystem::path database_path() { return app_data_dir() / "desktop-pos.db"; }

void set_app_data_dir_override(const std::filesystem::path& dir) {
  std::lock_guard lock(g_mutex);
  g_override = dir;
}

}  // namespace talvex

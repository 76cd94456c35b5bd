#pragma once
#include <filesystem>

namespace talvex {

// The application-data folder: the roaming AppData folder on Windows, the XDG
// data home on Linux, joined with the application identifier. The master-data
// cache and the page SQL facility both open desktop-pos.db in it.
std::filesystem::path app_data_dir();
std::filesystem::path database_path();

// Tests point the folder elsewhere; an empty path restores the default.
void set_app_data_dir_override(const std::filesystem::path& dir);

}  // namespace talvex

#pragma once
#include <QString>

namespace talvex {

// The page-side half of the bridge. The main-world part defines the desktop
// flag and `invoke` before any page script runs; the isolated-world part
// holds the web channel, which page scripts (and frames) never see.
QString bridge_main_world_script();
QString bridge_isolated_world_script();

// The worker on which the main-world part reads a large reply's parts, served at this path.
inline constexpr const char* kPartReaderPath = "/__bridge/part-reader.js";
QString bridge_part_reader_script();

}  // namespace talvex

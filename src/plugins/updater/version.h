#pragma once
// Semantic versions as the update service and this build write them
// ("1.2.3", "v1.2.3-beta.2+build"), compared by semver precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvex::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // empty: a release
};

std::optional<Version> parse_version(const std::string& text);

// <0, 0, >0 as a is older than, equal to or newer than b (build metadata ignored).
int compare_versions(const Version& a, const Version& b);

}  // namespace talvex::updater

/*
 * Parses version text into three numbers and a list of pre-release identifiers, and ranks two
 * parsed versions. parse_version cuts off the optional parts first, then validates what is left
 * with the helpers; malformed text gives nullopt, not a partial version. compare_versions relies
 * on that validation, notably the ban on leading zeros, and does not repeat it.
 */
#include "plugins/updater/version.h"

#include <cctype>

namespace talvex::updater {
namespace {

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool parse_number(const std::string& s, std::uint64_t& out) {
  // The 18-digit cap keeps stoull within 64 bits and the digit check keeps it from throwing: "0"
  // passes, "01" and "" do not.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return false;
  out = std::stoull(s);
  return true;
}

// Keeps empty pieces, so "1..3" gives "1", "" and "3" and the caller can refuse the gap.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

bool identifier_ok(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return !(all_digits(id) && id.size() > 1 && id[0] == '0');
}

}  // namespace

std::optional<Version> parse_version(const std::string& text) {
  std::string s = text;
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.erase(0, 1);
  // Build metadata is cut before the dash is looked for, since it may hold hyphens: in "1.0.0+a-b"
  // the dash must not start a pre-release.
  if (const auto plus = s.find('+'); plus != std::string::npos) {
    for (const auto& id : split(s.substr(plus + 1), '.'))
      if (id.empty()) return std::nullopt;
    s.resize(plus);
  }
  std::string pre;
  if (const auto dash = s.find('-'); dash != std::string::npos) {
    pre = s.substr(dash + 1);
    s.resize(dash);
    if (pre.empty()) return std::nullopt;
  }
  const auto core = split(s, '.');
  Version v;
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch))
    return std::nullopt;
  if (!pre.empty()) {
    v.prerelease = split(pre, '.');
    for (const auto& id : v.prerelease)
      if (!identifier_ok(id)) return std::nullopt;
  }
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty())
    return a.prerelease.empty() == b.prerelease.empty() ? 0 : a.prerelease.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer digit string is the larger number, so no conversion can
      // overflow: "2" ranks below "11" because 1 digit is fewer than 2.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers rank lower
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // When one list is a prefix of the other, the longer ranks higher: "beta" comes before "beta.1".
  return cmp(a.prerelease.size(), b.prerelease.size());
}

}  // namespace talvex::updater

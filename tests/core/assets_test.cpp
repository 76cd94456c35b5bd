/*
 * Compares the embedded asset table with the dist folder on disk, then checks how paths are served
 * from it. The first test reads table entries directly and decodes them itself; the other two go
 * through serve_asset with the policy taken from build_context.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/asset_table.h"
#include "config/config.h"

namespace talvex {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  // Binary mode keeps line endings untouched, so the bytes can be compared exactly.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(AssetTable, EveryDistFileRoundTripsThroughBrotli) {
  const fs::path dist = TALVEX_DIST_DIR;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file() || e.path().extension() == ".map") continue;
    ++files;
    // Keys begin with a slash and use forward slashes on every platform, so assets/a.js under dist
    // is looked up as "/assets/a.js".
    const std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    const AssetEntry* entry = find_asset(embedded_assets(), key);
    ASSERT_NE(entry, nullptr) << key;
    std::string decoded;
    ASSERT_TRUE(brotli_decode(entry->data, entry->size, decoded)) << key;
    EXPECT_EQ(decoded, read_file(e.path())) << key;
  }
  EXPECT_GT(files, 0u);
  // The loop shows that each counted file has an entry; equal counts show that no entry is left
  // without a file.
  EXPECT_EQ(files, embedded_assets().entry_count);
}

TEST(AssetTable, HtmlCarriesThePolicyAsFirstHeadElement) {
  const std::string csp = build_context().content_security_policy;
  for (const char* path : {"/", "/index.html", "/index.html?x=1"}) {
    ServedAsset a = serve_asset(embedded_assets(), path, csp);
    ASSERT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.mime.rfind("text/html", 0), 0u);
    const auto head = a.body.find("<head>");
    ASSERT_NE(head, std::string::npos);
    // "<head>" is 6 characters long, so the policy tag must follow it with nothing in between.
    EXPECT_EQ(a.body.find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + csp + "\">"), head + 6);
  }
}

TEST(AssetTable, UnknownAndTraversalPathsAre404) {
  const std::string csp = build_context().content_security_policy;
  for (const char* path :
       {"/nope.js", "/../index.html", "/assets/../index.html", "/assets/%2e%2e/index.html", "/assets%2Findex.html",
        "/%2E%2E%2Fetc/passwd", "/assets\\index.html", "/assets%5cindex.html", "//etc/passwd", "/index.html%00",
        "index.html", "/%zz", "/etc/passwd", "/CMakeLists.txt"}) {
    EXPECT_EQ(serve_asset(embedded_assets(), path, csp).status, 404) << path;
  }
}

}  // namespace
}  // namespace talvex

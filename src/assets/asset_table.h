#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvex {

// One embedded front-end file, brotli-compressed at build time.
struct AssetEntry {
  std::string_view path;  // begins with "/"
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
};

// Generated at build time from the front end's output folder.
struct AssetTable {
  const AssetEntry* slot_entries;  // perfect-hash slots; empty slots have an empty path
  std::size_t slot_count;   // a power of two
  std::uint32_t seed;
  std::size_t entry_count;
};
const AssetTable& embedded_assets();

std::uint32_t asset_hash(std::string_view path, std::uint32_t seed);

// One hash and one comparison; nullptr when the table has no such path.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

struct ServedAsset {
  int status = 404;
  std::string mime;
  std::string body;
};

// What the scheme serves for a request path exactly as it arrived (still
// percent-encoded). Paths that could name something outside the table
// ("..", backslashes, encoded separators) get 404. HTML pages get the
// content security policy as the first element of their head.
ServedAsset serve_asset(const AssetTable& table, std::string_view raw_path, std::string_view csp);

bool brotli_decode(const unsigned char* data, std::size_t size, std::string& out);

}  // namespace talvex

/*
 * Answers a request path with a brotli-compressed file held in a perfect-hash table. serve_asset
 * drops the query, checks the path while it is still encoded, undoes the percent escapes, looks
 * the result up and unpacks the body. A refused or unknown path keeps the reply's default 404,
 * while a body that does not decompress gives 500. Nothing is kept between calls.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>

namespace talvex {

std::uint32_t asset_hash(std::string_view path, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;  // FNV-1a, seeded
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  // Folds the high bits into the low ones, because find_asset uses only the low bits.
  h ^= h >> 15;
  return h;
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  if (table.slot_count == 0) return nullptr;
  // The mask stands in for a modulo and works only for a power of two: 64 slots keep the low 6
  // bits. The table must be laid out with this same hash and seed.
  const AssetEntry& e = table.slot_entries[asset_hash(path, table.seed) & (table.slot_count - 1)];
  // Unknown paths land in some slot too, so the stored path has to be compared.
  return (!e.path.empty() && e.path == path) ? &e : nullptr;
}

bool brotli_decode(const unsigned char* data, std::size_t size, std::string& out) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!s) return false;
  out.clear();
  std::size_t avail_in = size;
  const uint8_t* next_in = data;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buf[65536];
  // Unpacks in 64 KiB pieces. Truncated input ends the loop with a request for more input, which
  // counts as failure; out may then hold a partial body.
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t avail_out = sizeof buf;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(buf);
    r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buf, sizeof buf - avail_out);
  }
  BrotliDecoderDestroyInstance(s);
  return r == BROTLI_DECODER_RESULT_SUCCESS;
}

namespace {

bool unsafe_path(std::string_view raw) {
  if (raw.empty() || raw.front() != '/') return true;
  if (raw.find('\\') != std::string_view::npos || raw.find("..") != std::string_view::npos) return true;
  if (raw.find("//") != std::string_view::npos || raw.find('\0') != std::string_view::npos) return true;
  // Encoded separators, dots or NULs could decode into any of the above.
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != '%') continue;
    std::string code{static_cast<char>(std::toupper(static_cast<unsigned char>(raw[i + 1]))),
                     static_cast<char>(std::toupper(static_cast<unsigned char>(raw[i + 2])))};
    if (code == "2F" || code == "5C" || code == "2E" || code == "00") return true;
  }
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes percent-encoding; false on a malformed escape.
bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must be present, so a path ending in "%4" is refused. "%41" gives 4 * 16 + 1 =
    // 65, the letter A.
    if (i + 2 >= in.size()) return false;
    int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

std::string with_policy(std::string html, std::string_view csp) {
  std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(csp) + "\">";
  // Lowercasing keeps the length, so positions found in the copy also fit html.
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  auto head = lower.find("<head");
  if (head != std::string::npos) {
    auto close = lower.find('>', head);
    if (close != std::string::npos) {
      html.insert(close + 1, meta);
      return html;
    }
  }
  return meta + html;
}

}  // namespace

ServedAsset serve_asset(const AssetTable& table, std::string_view raw_path, std::string_view csp) {
  ServedAsset out;
  // "/app.js?v=2" becomes "/app.js"; without either mark the whole path is kept.
  std::string_view path = raw_path.substr(0, raw_path.find_first_of("?#"));
  if (path == "/" || path.empty()) path = "/index.html";
  if (unsafe_path(path)) return out;
  std::string decoded;
  if (!percent_decode(path, decoded)) return out;
  const AssetEntry* e = find_asset(table, decoded);
  if (!e) return out;
  if (!brotli_decode(e->data, e->size, out.body)) {
    out.body.clear();
    out.status = 500;
    return out;
  }
  out.status = 200;
  out.mime = std::string(e->mime);
  // A prefix test, so a type with a charset after it also matches.
  if (out.mime.rfind("text/html", 0) == 0) out.body = with_policy(std::move(out.body), csp);
  return out;
}

}  // namespace talvex

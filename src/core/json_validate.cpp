/*
 * Checks JSON text and UTF-8 sequences byte by byte, without building a tree. is_valid_json and
 * json_value_length both run a recursive-descent Validator whose cursor p_ only moves forward:
 * each step consumes what it accepts, and the first false ends the whole walk. Strings hand their
 * non-ASCII bytes to utf8_sequence_length. json_depth_within is a separate flat scan that counts
 * brackets and leaves the grammar alone.
 */
#include "core/json_validate.h"

#include <cstddef>
#include <cstdint>

namespace talvex {
namespace {

class Validator {
 public:
  // Keeps only pointers into t, so the text must outlive the object. Well-formed text nested past
  // max_depth is refused too.
  explicit Validator(std::string_view t, int max_depth = 512)
      : begin_(reinterpret_cast<const unsigned char*>(t.data())), p_(begin_), end_(p_ + t.size()), max_depth_(max_depth) {}

  // The end check refuses leftovers: "1 2" stops after the 1 with p_ short of end_.
  bool run() {
    ws();
    if (!value(0)) return false;
    ws();
    return p_ == end_;
  }

  // What follows the value is ignored: {"a":1},2 gives 7. Zero can mean failure because a value
  // takes at least one byte.
  std::size_t prefix() { return value(0) ? static_cast<std::size_t>(p_ - begin_) : 0; }

 private:

  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Does not look at the byte after the word: in "nullx" the x is left for the caller, which
  // refuses it.
  bool literal(const char* word) {
    for (; *word; ++word, ++p_)
      if (p_ >= end_ || *p_ != static_cast<unsigned char>(*word)) return false;
    return true;
  }

  bool digits() {
    const unsigned char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }

  bool number() {
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    // A leading zero stands alone, so "01" leaves the 1 unread and the caller fails on it.
    if (*p_ == '0') ++p_;
    else if (!digits()) return false;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  static bool hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned char c = p_[i];
      if (!hex(c)) return false;
      // Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', giving 15.
      out = out * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    p_ += 4;
    return true;
  }

  bool utf8() {
    const std::size_t n =
        utf8_sequence_length(std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(end_ - p_)));
    p_ += n;
    return n != 0;
  }

  // Steps over the first byte unseen, so the caller must have checked that it is a quote.
  bool string() {
    ++p_;  // opening quote
    while (p_ < end_) {
      const unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw control bytes are not allowed in a string; they must be written as escapes.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++p_ >= end_) return false;
        const unsigned char e = *p_++;
        if (e == 'u') {
          std::uint32_t u;
          if (!hex4(u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {  // a high surrogate needs its low half
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
          }
        } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
          return false;
        }
        continue;
      }
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      ++p_;
    }
    return false;
  }

  // Scalars count as a level too: with max_depth 1, [1] passes and [[1]] fails at the inner 1, but
  // [[]] passes because its inner array holds no value.
  bool value(int depth) {
    if (p_ >= end_ || depth > max_depth_) return false;
    switch (*p_) {
      case '{': {
        ++p_;
        ws();
        // The empty object is accepted only here; after a comma the loop demands another key, so
        // {"a":1,} fails.
        if (p_ < end_ && *p_ == '}') return ++p_, true;
        for (;;) {
          if (p_ >= end_ || *p_ != '"' || !string()) return false;
          ws();
          if (p_ >= end_ || *p_ != ':') return false;
          ++p_;
          ws();
          if (!value(depth + 1)) return false;
          ws();
          if (p_ < end_ && *p_ == ',') {
            ++p_;
            ws();
            continue;
          }
          if (p_ < end_ && *p_ == '}') return ++p_, true;
          return false;
        }
      }
      case '[': {
        ++p_;
        ws();
        if (p_ < end_ && *p_ == ']') return ++p_, true;
        for (;;) {
          if (!value(depth + 1)) return false;
          ws();
          if (p_ < end_ && *p_ == ',') {
            ++p_;
            ws();
            continue;
          }
          if (p_ < end_ && *p_ == ']') return ++p_, true;
          return false;
        }
      }
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Any other first byte lands here and fails unless it starts a number.
      default: return number();
    }
  }

  // Members are initialised in declaration order: p_ copies begin_, and end_ is computed from p_,
  // so keep this order.
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  int max_depth_;
};

}  // namespace

// Here n counts the bytes after the lead byte, hence n + 1 at the end. Leads 0xC0 and 0xC1 are
// left out because they could only start overlong forms.
std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  std::size_t n;
  std::uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 1, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 2, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 3, cp = c & 0x07;
  else return 0;
  if (text.size() <= n) return 0;
  for (std::size_t i = 1; i <= n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // For E2 82 AC, cp goes from 2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // E0 80 80 fails as overlong, and F4 90 80 80 fails because it gives 0x110000.
  if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n + 1;
}

bool is_valid_json(std::string_view text) { return Validator(text).run(); }

std::size_t json_value_length(std::string_view text, int max_depth) { return Validator(text, max_depth).prefix(); }

// With limit 1, [[1]] fails at its second bracket.
bool json_depth_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace talvex

#include "master/record_text.h"

#include "core/json_validate.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace talvex::master {
namespace {

// Records lie three levels down in the arguments ({"request": {"catalog": [...]}});
// deeper text is left to the full reader, which refuses what the bridge's depth limit does.
constexpr int kMaxDepth = kMaxJsonDepth - 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr auto kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// Keys as the stored form orders them: by their bytes, unsigned, a prefix first.
int compare_keys(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  // Keys are short: a byte loop beats a call.
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// One UTF-8 sequence starting at a byte >= 0x80: shortest form, no surrogates.
bool utf8(char*& p, char* end) {
  const std::size_t n = utf8_sequence_length(std::string_view(p, static_cast<std::size_t>(end - p)));
  p += n;
  return n != 0;
}

// Checks the stored form of a value and puts object members in key order on
// the way. Strings and numbers must already be written as the JSON writer
// writes them: only the escapes \" \\ \b \f \n \r \t and \u00xx (lower case)
// for other control characters, raw UTF-8 otherwise; integers that fit in 64
// bits without "-0"; other numbers exactly as the writer spells their double.
class StoredForm {
 public:
  StoredForm(char* begin, char* end) : p_(begin), end_(end) {}

  // The end of the value that starts at the beginning, or null.
  char* value_end(std::optional<std::int64_t>* id) {
    if (!value(0, id)) return nullptr;
    return p_;
  }

  // The same for the value at `begin`, reusing this reader's buffers, with
  // the text read as far as `end`.
  char* value_end(char* begin, char* end, std::optional<std::int64_t>* id) {
    p_ = begin;
    end_ = end;
    members_.clear();
    return value_end(id);
  }

 private:
  struct Member {
    std::string_view key;
    char* begin;  // the key's opening quote
    char* end;    // just after the value
  };

  bool value(int depth, std::optional<std::int64_t>* id = nullptr) {
    if (p_ >= end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '{': return object(depth, id);
      case '[': return array(depth);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number(nullptr);
    }
  }

  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool fail(std::size_t first) {
    members_.resize(first);
    return false;
  }

  bool object(int depth, std::optional<std::int64_t>* id) {
    char* const content = ++p_;
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    const std::size_t first = members_.size();
    bool ordered = true;
    for (;;) {
      if (p_ >= end_ || *p_ != '"') return fail(first);
      Member m{{}, p_, nullptr};
      char* const key = p_ + 1;
      bool escaped = false;
      if (!string(&escaped) || escaped) return fail(first);
      m.key = std::string_view(key, static_cast<std::size_t>(p_ - 1 - key));
      if (p_ >= end_ || *p_ != ':') return fail(first);
      ++p_;
      if (id && depth == 0 && m.key == "id" && p_ < end_ && (is_digit(*p_) || *p_ == '-')) {
        if (!number(id)) return fail(first);
      } else if (!value(depth + 1)) {
        return fail(first);
      }
      m.end = p_;
      if (ordered && members_.size() > first && compare_keys(members_.back().key, m.key) >= 0) ordered = false;
      members_.push_back(m);
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') break;
      return fail(first);
    }
    char* const close = p_++;
    const bool ok = ordered || reorder(first, content, close);
    members_.resize(first);
    return ok;
  }

  // The members in key order, written over the old order (same length: the
  // stored form has no white space). A key given twice cannot be ordered.
  bool reorder(std::size_t first, char* content, char* close) {
    const auto b = members_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto e = members_.end();
    std::sort(b, e, [](const Member& x, const Member& y) { return compare_keys(x.key, y.key) < 0; });
    for (auto it = b + 1; it < e; ++it) {
      if (compare_keys((it - 1)->key, it->key) == 0) return false;
    }
    scratch_.clear();
    for (auto it = b; it < e; ++it) {
      if (it != b) scratch_.push_back(',');
      scratch_.append(it->begin, it->end);
    }
    if (scratch_.size() != static_cast<std::size_t>(close - content)) return false;
    std::memcpy(content, scratch_.data(), scratch_.size());
    return true;
  }

  bool array(int depth) {
    ++p_;
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool string(bool* escaped) {
    ++p_;
    while (p_ < end_) {
      // Printable ASCII other than the quote and the backslash needs no further look.
      while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ >= end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c >= 0x20 && c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c == '\\') {
        if (escaped) *escaped = true;
        if (end_ - p_ < 2) return false;
        const char e = p_[1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
          p_ += 2;
          continue;
        }
        if (e != 'u' || end_ - p_ < 6 || p_[2] != '0' || p_[3] != '0' || (p_[4] != '0' && p_[4] != '1')) return false;
        const char h = p_[5];
        int v = (p_[4] - '0') * 16;
        if (is_digit(h)) v += h - '0';
        else if (h >= 'a' && h <= 'f') v += h - 'a' + 10;
        else return false;
        // These have short escapes of their own.
        if (v == 0x08 || v == 0x09 || v == 0x0A || v == 0x0C || v == 0x0D) return false;
        p_ += 6;
        continue;
      }
      if (c < 0x20 || !utf8(p_, end_)) return false;
    }
    return false;
  }

  bool digits() {
    char* const start = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return p_ > start;
  }

  bool number(std::optional<std::int64_t>* id) {
    char* const start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    const std::string_view text(start, static_cast<std::size_t>(p_ - start));
    return integral ? integer(text, negative, id) : floating(text);
  }

  // Integers are read as 64-bit integers and written back digit for digit;
  // beyond 64 bits the reader takes them as floating point, and -0 is read as 0.
  static bool integer(std::string_view text, bool negative, std::optional<std::int64_t>* id) {
    const std::string_view digits = negative ? text.substr(1) : text;
    if (negative && digits == "0") return false;
    constexpr std::string_view kMaxUnsigned = "18446744073709551615";
    constexpr std::string_view kMinSigned = "9223372036854775808";
    const std::string_view limit = negative ? kMinSigned : kMaxUnsigned;
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return false;
    if (id && !negative) {
      std::uint64_t v = 0;
      std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (v >= 1 && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        *id = static_cast<std::int64_t>(v);
      }
    }
    return true;
  }

  static bool floating(std::string_view text) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
    char buffer[64];
    const char* written = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string_view(buffer, static_cast<std::size_t>(written - buffer)) == text;
  }

  char* p_;
  char* end_;
  std::vector<Member> members_;
  std::string scratch_;
};

// The one JSON value read whole at [start, end): its end and its tree, or none
// (no such value, or one the full reader refuses).
std::optional<Json> read_whole(char* start, char* end, char*& stop) {
  const std::size_t n = json_value_length(std::string_view(start, static_cast<std::size_t>(end - start)), kMaxDepth);
  if (n == 0) return std::nullopt;
  stop = start + n;
  Json parsed = Json::parse(start, stop, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

class RequestScan {
 public:
  RequestScan(TextFeed& args, std::initializer_list<std::string_view> keys, RecordSink* sink)
      : feed_(args), begin_(args.data()), p_(begin_), end_(begin_), keys_(keys), form_(p_, end_), sink_(sink) {
    ahead();
  }

  bool run(ScannedRequest& out) {
    ws();
    if (!expect('{')) return false;
    ws();
    std::string_view key;
    if (!plain_key(key) || key != "request") return false;
    ws();
    if (!expect(':')) return false;
    ws();
    if (!request(out)) return false;
    ws();
    // Any other argument is left to the full reader.
    if (!expect('}')) return false;
    all_in();
    ws();
    return p_ == end_;
  }

 private:
  // Text still arriving is read as it comes: each step waits until a window's
  // worth past it is in, or the end. A value longer than that which does not
  // read whole so far is read again once all of the text is in.
  static constexpr std::size_t kWindow = 64 * 1024;

  void ahead() {
    if (ended_ || static_cast<std::size_t>(end_ - p_) >= kWindow) return;
    feed_.wait_beyond(static_cast<std::size_t>(p_ - begin_) + kWindow - 1);
    settle();
  }

  // False when there is nothing more to wait for.
  bool all_in() {
    if (ended_) return false;
    feed_.wait_whole();
    settle();
    return true;
  }

  // Once ended, the size read after it is the final one.
  void settle() {
    const bool ended = feed_.ended();
    end_ = begin_ + feed_.text().size();
    ended_ = ended;
  }

  void ws() {
    ahead();
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool expect(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A key without escapes (any other is left to the full reader).
  bool plain_key(std::string_view& key) {
    if (p_ >= end_ || *p_ != '"') return false;
    char* const start = ++p_;
    while (p_ < end_ && *p_ != '"') {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
      ++p_;
    }
    if (p_ >= end_) return false;
    key = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return true;
  }

  bool is_list(std::string_view key) const {
    return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
  }

  bool request(ScannedRequest& out) {
    if (!expect('{')) return false;
    ws();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::vector<std::string_view> seen;
    for (;;) {
      std::string_view key;
      if (!plain_key(key)) return false;
      // A key given twice holds its later value: left to the full reader.
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) return false;
      seen.push_back(key);
      ws();
      if (!expect(':')) return false;
      ws();
      if (is_list(key)) {
        if (p_ >= end_ || *p_ != '[') return false;
        RecordItems items;
        if (!records(out, key, items)) return false;
        out.request[std::string(key)] = Json::array();
        out.lists.emplace_back(std::string(key), std::move(items));
      } else {
        char* const at = p_;
        auto parsed = read_whole(at, end_, p_);
        if (!parsed && all_in()) parsed = read_whole(at, end_, p_);
        if (!parsed) return false;
        if (sink_ && key == "scope" && parsed->is_string()) sink_->scope(parsed->get_ref<const std::string&>());
        out.request[std::string(key)] = std::move(*parsed);
      }
      ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        ws();
        continue;
      }
      return expect('}');
    }
  }

  bool records(ScannedRequest& out, std::string_view key, RecordItems& items) {
    ++p_;
    ws();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      char* const start = p_;
      std::optional<std::int64_t> id;
      char* stop = form_.value_end(p_, end_, &id);
      if (!stop && all_in()) stop = form_.value_end(p_, end_, &id);
      if (stop && id) {
        items.push_back({*id, std::string_view(start, static_cast<std::size_t>(stop - start)), nullptr});
      } else {
        // Read as the full reader reads it; the id rule and the encoding then apply as for any tree.
        auto parsed = read_whole(start, end_, stop);
        if (!parsed && all_in()) parsed = read_whole(start, end_, stop);
        if (!parsed) return false;
        out.values.push_back(std::move(*parsed));
        items.push_back({0, {}, &out.values.back()});
      }
      if (sink_) sink_->record(key, items.back());
      p_ = stop;
      ws();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        ws();
        continue;
      }
      return expect(']');
    }
  }

  TextFeed& feed_;
  char* const begin_;
  char* p_;
  char* end_;
  bool ended_ = false;
  std::initializer_list<std::string_view> keys_;
  StoredForm form_;
  RecordSink* sink_;
};

}  // namespace

RecordItems record_items(const Json& list) {
  RecordItems items;
  items.reserve(list.size());
  for (const Json& record : list) items.push_back({0, {}, &record});
  return items;
}

bool to_stored_form(char* begin, char* end, std::optional<std::int64_t>* id) {
  return StoredForm(begin, end).value_end(id) == end;
}

const RecordItems& ScannedRequest::list(std::string_view key) const {
  static const RecordItems kNone;
  for (const auto& [name, items] : lists) {
    if (name == key) return items;
  }
  return kNone;
}

std::optional<ScannedRequest> scan_request_text(TextFeed& args, std::initializer_list<std::string_view> list_keys,
                                                RecordSink* sink) {
  ScannedRequest out;
  if (RequestScan(args, list_keys, sink).run(out) && !args.failed()) return out;
  if (sink) sink->abandon();
  return std::nullopt;
}

}  // namespace talvex::master

#pragma once
#include <cstddef>
#include <string_view>

namespace talvex {

// A fast, strict check that `text` is exactly one JSON value (RFC 8259, with
// well-formed UTF-8 in strings; surrounding white space allowed). It never
// accepts text that a JSON reader would refuse; when unsure it says no, and
// the caller asks the full reader.
bool is_valid_json(std::string_view text);

// The length of the one JSON value at the start of `text` (no white space
// before it) under the same rules, nested at most `max_depth` levels below
// it; 0 when there is none.
std::size_t json_value_length(std::string_view text, int max_depth);

// The length of the well-formed UTF-8 sequence (shortest form, no
// surrogates) that `text` begins with, whose first byte is 0x80 or above; 0
// when it begins with none.
std::size_t utf8_sequence_length(std::string_view text);

// Copies and writers of a JSON tree recurse, so input nested deeper than this
// is refused before it is read.
inline constexpr int kMaxJsonDepth = 256;

// True when no array or object in `text` lies deeper than `limit` (brackets
// inside strings do not count). Not a validity check; one pass, no allocation.
bool json_depth_within(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace talvex

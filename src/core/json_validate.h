#pragma once
#include <string_view>

namespace talvex {

// A fast, strict check that `text` is exactly one JSON value (RFC 8259, with
// well-formed UTF-8 in strings; surrounding white space allowed). It never
// accepts text that a JSON reader would refuse; when unsure it says no, and
// the caller asks the full reader.
bool is_valid_json(std::string_view text);

}  // namespace talvex

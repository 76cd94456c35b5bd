#pragma once
// Strict conversion between UTF-8 and UTF-16, with no platform or Qt help:
// the session vault sizes and stores its text in UTF-16 on every platform.
#include <optional>
#include <string>
#include <string_view>

namespace talvex {

// Empty when `utf8` is not well-formed UTF-8 (overlong forms, surrogates,
// code points past U+10FFFF and cut sequences are all refused).
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// Empty when `utf16` holds a surrogate outside a proper high-low pair.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

}  // namespace talvex

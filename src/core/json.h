#pragma once
// One JSON type for the whole host. nlohmann keeps integers as 64-bit and
// remembers whether a number was written as 5 or 5.0.
#include <nlohmann/json.hpp>

namespace talvex {
using Json = nlohmann::json;
}

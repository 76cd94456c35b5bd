/*
 * Converts between the page's JSON text and the values commands work with: replies become text,
 * argument text becomes an object, and channel references become numbers. Bad arguments reject the
 * invocation on the spot, so a caller that gets false must not answer again.
 */
#include "bridge/invocation.h"

#include <cstdlib>

#include "core/json_validate.h"

namespace talvex {

// Invalid UTF-8 in an error text must not throw on the way out.
std::string dump_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A streamed reply carries no text here, ready-made JSON is passed as it is, and otherwise the
// value is serialised.
BridgeReply BridgeReply::from(const CommandReply& r) {
  if (r.ok && r.streamed) return {true, {}, {}, true};
  if (r.ok && r.raw_json.empty()) return {true, dump_json(r.value), {}};
  if (r.ok) return {true, r.raw_json, r.arrays};
  return {false, dump_json(Json(r.error)), {}};
}

BridgeReply BridgeReply::from(CommandReply&& r) {
  if (r.ok && r.streamed) return {true, {}, {}, true};
  if (r.ok && r.raw_json.empty()) return {true, dump_json(r.value), {}};
  if (r.ok) return {true, std::move(r.raw_json), std::move(r.arrays)};
  return {false, dump_json(Json(r.error)), {}};
}

bool read_invocation_args(Invocation& inv, std::string_view text) {
  // The depth is checked on the text, before a nested value is built from it.
  if (!json_depth_within(text)) {
    inv.reject("invalid arguments for command " + inv.name + ": JSON nested deeper than " +
               std::to_string(kMaxJsonDepth) + " levels");
    return false;
  }
  try {
    // Empty text counts as an empty object, not as a parse error.
    inv.args = text.empty() ? Json::object() : Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    inv.reject("invalid arguments for command " + inv.name + ": " + e.what());
    return false;
  }
  if (!inv.args.is_object()) {
    inv.reject("invalid arguments for command " + inv.name + ": expected a JSON object");
    return false;
  }
  return true;
}

BridgeReply BridgeReply::reject(const std::string& message) { return {false, dump_json(Json(message)), {}}; }

bool parse_channel_id(const Json& value, long long& id) {
  if (value.is_number_integer()) {
    id = value.get<long long>();
    return true;
  }
  if (!value.is_string()) return false;
  const std::string s = value.get<std::string>();
  const std::string prefix = "talvex-channel:";
  if (s.rfind(prefix, 0) != 0 || s.size() == prefix.size()) return false;
  char* end = nullptr;
  id = std::strtoll(s.c_str() + prefix.size(), &end, 10);
  // "talvex-channel:12" gives 12, while "talvex-channel:12x" is refused although id has already
  // been written.
  return end && *end == '\0';
}

}  // namespace talvex

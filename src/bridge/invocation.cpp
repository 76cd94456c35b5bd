#include "bridge/invocation.h"

#include <cstdlib>

namespace talvex {

// Invalid UTF-8 in an error text must not throw on the way out.
std::string dump_json(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

BridgeReply BridgeReply::from(const CommandReply& r) {
  if (r.ok) return {true, r.raw_json.empty() ? dump_json(r.value) : r.raw_json};
  return {false, dump_json(Json(r.error))};
}

BridgeReply BridgeReply::from(CommandReply&& r) {
  if (r.ok) return {true, r.raw_json.empty() ? dump_json(r.value) : std::move(r.raw_json)};
  return {false, dump_json(Json(r.error))};
}

BridgeReply BridgeReply::reject(const std::string& message) { return {false, dump_json(Json(message))}; }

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
  return end && *end == '\0';
}

}  // namespace talvex

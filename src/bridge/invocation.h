#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/reply.h"
#include "core/text_feed.h"

namespace talvex {

// What crosses the bridge back to the page: JSON text of the value, or of
// the error string. Text, so 64-bit integers and 5.0 survive unchanged.
struct BridgeReply {
  bool ok = true;
  std::string json;
  std::vector<ReplyArray> arrays;
  // The text went ahead through the invocation's part sink; this ends it.
  bool streamed = false;

  static BridgeReply from(const CommandReply& r);
  // Takes a reply's text over instead of copying it (a cache load is tens of megabytes).
  static BridgeReply from(CommandReply&& r);
  static BridgeReply reject(const std::string& message);
};

// Channel messages (update progress, window events) sent to a page callback id.
using ChannelEmitter = std::function<void(long long channelId, const Json& message)>;

// One page invocation. `resolve` must be called exactly once, from any thread;
// the front door marshals it back to where it belongs.
struct Invocation {
  std::string name;
  Json args = Json::object();
  // Arguments not read yet: the command reads this JSON text itself (its
  // records are stored from the text), else it is read into `args` first.
  std::optional<std::string> args_text;
  // The same, still arriving from the page (the command may begin reading it).
  std::shared_ptr<TextFeed> args_feed;
  std::function<void(BridgeReply)> resolve;
  ChannelEmitter send_event;
  // Set by a front door that can take a large reply's parts before the reply
  // (the window's bridge); a command that uses it still resolves once, last.
  std::optional<ReplyPartSink> parts;

  void reply(const CommandReply& r) const { resolve(BridgeReply::from(r)); }
  void reply(CommandReply&& r) const { resolve(BridgeReply::from(std::move(r))); }
  void reject(const std::string& message) const { resolve(BridgeReply::reject(message)); }
};

std::string dump_json(const Json& v);

// Reads an invocation's arguments from their JSON text into `args`. On
// refusal (too deep, not JSON, not an object) the invocation is rejected with
// the bridge's argument error and false is returned.
bool read_invocation_args(Invocation& inv, std::string_view text);

// Reads "talvex-channel:<id>" (the page's serialised channel) or a bare number.
bool parse_channel_id(const Json& value, long long& id);

}  // namespace talvex

#pragma once
// The eight master-data commands. Each opens the cache database itself and
// returns the command's reply; the request forms throw ArgumentError when the
// request reader refuses the object (the bridge reports it, the body never runs).
#include <optional>
#include <string>

#include "core/json.h"
#include "core/reply.h"
#include "core/text_feed.h"

namespace talvex::master {

// With a sink, a large cache goes there in parts as it is read (the reply then
// says it was streamed, or is the error that stopped it).
CommandReply load_master_cache(const std::string& scope, const ReplyPartSink* sink = nullptr);
CommandReply load_master_bootstrap_stage(const std::string& scope);
CommandReply clear_master_bootstrap_stage(const std::string& scope);
CommandReply finish_master_bootstrap(const std::string& scope);

// Run after each writing command has replied: copies what the write-ahead
// log holds into the database file, as far as no reader needs it. Never
// creates the file; a failure leaves the log for the next checkpoint.
void checkpoint_master_cache() noexcept;

CommandReply apply_master_delta(const Json& request);
CommandReply replace_master_cache(const Json& request);
CommandReply upsert_master_profiles(const Json& request);
CommandReply save_master_bootstrap_page(const Json& request);

// The same four from the command's arguments as JSON text ({"request": ...}),
// whose records are stored from their own text where it allows (the text is
// changed in place, to the same value), while the rest of it may still be
// arriving. None when the text is not of the simple shape this reads, or did
// not arrive whole; the caller then reads it whole, or refuses it.
std::optional<CommandReply> apply_master_delta_text(TextFeed& args);
std::optional<CommandReply> replace_master_cache_text(TextFeed& args);
std::optional<CommandReply> upsert_master_profiles_text(TextFeed& args);
std::optional<CommandReply> save_master_bootstrap_page_text(TextFeed& args);

}  // namespace talvex::master

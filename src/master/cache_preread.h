#pragma once
// The cache of the store last refreshed, read at program start while the web
// view starts: the page's first load of that store is answered from it when
// no write has committed since (every writing transaction raises the write
// serial), else read afresh. Held once, for a short while.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/reply.h"
#include "db/sqlite.h"

namespace talvex::master {

// A prepared read nobody asked for is dropped after this long.
constexpr std::chrono::seconds kPreparedReadFor{30};

// Announces the read before it starts, so that a load arriving meanwhile waits for it.
void expect_prepared_cache_read();
// Reads now, on the calling thread; nothing when there is no database file or no cached store.
void prepare_master_cache_read();
// The prepared reply, when it is of this scope and was read at this serial.
// Whatever was prepared is gone afterwards: it is answered at most once.
std::optional<CommandReply> take_prepared_cache_read(const std::string& scope, std::int64_t serial);
// True when something was held.
bool drop_prepared_cache_read();

// The reply of load_master_cache, read on the connection's open transaction;
// with a sink, a large reply goes there in parts as it is read.
CommandReply read_master_cache(db::Connection& c, const std::string& scope, const ReplyPartSink* sink = nullptr);

}  // namespace talvex::master

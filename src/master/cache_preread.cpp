/*
 * Hands one reply from the thread that reads the cache ahead to the load that asks for it, through
 * a single process-wide slot guarded by a mutex. A flag raised beforehand makes takers wait on a
 * condition variable; the end of the read lowers it, stores the reply or nothing, and wakes them.
 */
#include "master/cache_preread.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "master/cache_db.h"
#include "paths/app_paths.h"

namespace talvex::master {
namespace {

// A running read holds up a load at most this long; the load then reads itself.
constexpr std::chrono::seconds kWaitForRead{10};

struct Prepared {
  std::string scope;
  std::int64_t serial = 0;
  CommandReply reply;
  std::chrono::steady_clock::time_point at;
};

struct Slot {
  std::mutex mutex;
  std::condition_variable done;
  bool running = false;
  std::optional<Prepared> prepared;
};

Slot& slot() {
  static Slot s;
  return s;
}

void finish(std::optional<Prepared> prepared) {
  Slot& s = slot();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
    s.prepared = std::move(prepared);
  }
  s.done.notify_all();
}

// The store whose cache was refreshed last: the register usually starts where it stopped.
std::optional<std::string> last_refreshed_scope(db::Connection& c) {
  db::Statement s = c.prepare("SELECT scope FROM master_checkpoints ORDER BY loaded_at DESC, rowid DESC LIMIT 1");
  if (!s.step()) return std::nullopt;
  return s.column_text(0);
}

}  // namespace

void expect_prepared_cache_read() {
  std::lock_guard<std::mutex> lock(slot().mutex);
  slot().running = true;
}

void prepare_master_cache_read() {
  std::optional<Prepared> prepared;
  try {
    std::error_code ec;
    if (std::filesystem::exists(database_path(), ec)) {
      db::Connection c = open_master_cache();
      db::Transaction tx = begin_read(c);
      // Read in the same transaction as the records, so the number describes exactly the snapshot
      // the reply is built from.
      const std::int64_t serial = read_write_serial(c);
      if (std::optional<std::string> scope = last_refreshed_scope(c)) {
        CommandReply reply = read_master_cache(c, *scope);
        // Only a snapshot is kept; anything else the load finds again by itself.
        if (reply.ok && !reply.raw_json.empty())
          prepared = Prepared{std::move(*scope), serial, std::move(reply), std::chrono::steady_clock::now()};
      }
    }
  } catch (...) {
    // An error counts as nothing prepared; finish must still run, or a load would sit out the
    // whole wait.
    prepared.reset();
  }
  finish(std::move(prepared));
}

std::optional<CommandReply> take_prepared_cache_read(const std::string& scope, std::int64_t serial) {
  Slot& s = slot();
  std::optional<Prepared> prepared;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.done.wait_for(lock, kWaitForRead, [&] { return !s.running; });
    // On time-out the slot stays untouched, and the late result lands there afterwards.
    if (s.running) return std::nullopt;
    prepared.swap(s.prepared);
  }
  // A reply read at serial 7 is refused once the load sees 8; one aged exactly 30 seconds still
  // passes.
  if (!prepared || prepared->scope != scope || prepared->serial != serial ||
      std::chrono::steady_clock::now() - prepared->at > kPreparedReadFor)
    return std::nullopt;
  return std::move(prepared->reply);
}

bool drop_prepared_cache_read() {
  std::optional<Prepared> prepared;
  {
    std::lock_guard<std::mutex> lock(slot().mutex);
    // Swapped out so that a large reply is freed after the lock is released; a read still running
    // can fill the slot again.
    prepared.swap(slot().prepared);
  }
  return prepared.has_value();
}

}  // namespace talvex::master

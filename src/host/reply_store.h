#pragma once
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"

namespace talvex {

// One run of a large reply's bytes; the parts of one reply share its text.
// A run of an array's elements is served as an array of its own: in brackets,
// without the comma it starts with, so the page reads it as it comes.
struct ReplyPart {
  std::shared_ptr<const std::string> body;
  std::size_t from = 0;
  std::size_t size = 0;
  bool as_array = false;
  bool lead = false;
};

// One part of a large reply as the page reads it: a run of a top-level array's
// elements (`into` names the array, as JSON text) is read on its own as soon
// as it arrives; the other parts, put together, are the reply with those
// arrays empty. `lead`: the run starts with the comma after the previous run
// (its bytes here; served, the run is an array without it).
struct ReplyPiece {
  std::size_t from = 0;
  std::size_t size = 0;
  std::string into;
  bool lead = false;
};

// The parts of a reply, in order, covering the text: about `part` bytes each
// (a record longer than that is one part), never cut inside a UTF-8 sequence.
// Arrays from `large_array` bytes on go as runs of their elements.
std::vector<ReplyPiece> reply_pieces(const std::string& text, const std::vector<ReplyArray>& arrays,
                                     std::size_t part, std::size_t large_array);

// The paths to fetch, in order, and for each how the page reads it (JSON array).
struct StoredReply {
  QStringList paths;
  QString layout;
};

// One part of a reply sent ahead of the reply's end: its path and how the page reads it.
struct StoredPart {
  QString path;
  QString layout;  // one entry of a StoredReply's layout
};

// Large command replies wait here for our page to fetch them, once, over the
// app scheme: the web channel would copy such a reply several times on its
// way (UTF-16, a JSON message around it, the copy into the page's world).
// A reply is fetched in several parts at once: one request moves its bytes
// in small steps, each waiting for the page.
class ReplyStore {
 public:
  // Replies from this size on go over the scheme.
  static constexpr std::size_t kLargeReply = 256 * 1024;
  static constexpr std::size_t kPartSize = 8 * 1024 * 1024;
  // A reply nobody fetched is dropped after this long.
  static constexpr std::chrono::seconds kUnclaimedFor{120};
  static constexpr const char* kPathPrefix = "/__reply/";

  // Keeps the text; returns the paths of its parts in order, each to be fetched once.
  StoredReply put(std::string body, const std::vector<ReplyArray>& arrays = {});
  // Keeps one part of a reply that is still being written, under a path of its own.
  StoredPart put_part(std::string bytes, const std::string& into, bool lead);
  // The part kept under that path, taken out of the store; none when the path
  // is unknown, already taken or expired.
  std::optional<ReplyPart> take(const QString& path);
  std::size_t pending() const;

 private:
  struct Entry {
    ReplyPart part;
    std::chrono::steady_clock::time_point at;
  };
  // Both with the mutex held.
  QString add(ReplyPart part, std::chrono::steady_clock::time_point now);
  void drop_unclaimed(std::chrono::steady_clock::time_point now);

  mutable std::mutex mutex_;
  std::map<QString, Entry> entries_;
};

ReplyStore& reply_store();

// A read-only device over a part of a reply it shares, so a reply is streamed
// to the page without another copy.
class StringDevice : public QIODevice {
  Q_OBJECT
 public:
  explicit StringDevice(ReplyPart part, QObject* parent = nullptr);
  ~StringDevice() override;
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(served_); }
  qint64 bytesAvailable() const override { return size() - pos() + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 max) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  void drop_body();
  ReplyPart part_;
  std::size_t skip_ = 0;    // the run's leading comma, not served
  std::size_t served_ = 0;  // bytes served, brackets included
};

// Gives the memory of a large reply back to the system once it is gone:
// soon after the last call, on the window's thread's timer (any thread may
// call), and also right away when `at_once` (what a command's large
// arguments leave is all freed by the time it has replied).
void release_freed_memory(bool at_once = false);

}  // namespace talvex

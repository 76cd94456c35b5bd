#pragma once
// Text that may still be arriving while a reader goes through it: the
// reader waits for the bytes it needs, and meanwhile works on those in.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace talvex {

class TextFeed {
 public:
  // Text that is here whole.
  explicit TextFeed(std::string whole);
  // Text of at most `capacity` bytes still to come through append(). The room
  // is only reserved: pages that are never written take no memory.
  static std::shared_ptr<TextFeed> arriving(std::size_t capacity);

  TextFeed(const TextFeed&) = delete;
  TextFeed& operator=(const TextFeed&) = delete;

  // The writer's side (one writer): bytes in order, then finish() or fail().
  // False (and the text fails) when the bytes would not fit.
  bool append(std::string_view bytes);
  void finish();
  void fail();

  // The reader's side. Waits until more than `offset` bytes are in or the
  // text has ended (whole or failed) and returns how many are in. A writer
  // that gives nothing more for kStall fails the text.
  std::size_t wait_beyond(std::size_t offset);
  // Waits for the end: true when the text arrived whole.
  bool wait_whole();
  bool ended() const;
  bool failed() const;
  // The bytes in so far; they never move.
  char* data() { return data_; }
  std::string_view text() const;

  // Shorter than the database's busy time-out: a write that holds the lock
  // while it waits for its text never makes another writer fail.
  static constexpr std::chrono::seconds kStall{10};

 private:
  TextFeed() = default;

  std::string whole_;
  std::unique_ptr<char[]> room_;
  std::size_t capacity_ = 0;
  char* data_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace talvex

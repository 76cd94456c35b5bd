/*
 * Holds text that a writer appends while a reader waits for it, with the size and end flags
 * guarded by one mutex. The writer's calls wake waiters through changed_. The buffer gets its full
 * size at the start and is never reallocated, so views from text() stay valid as more arrives.
 */
#include "core/text_feed.h"

#include <cstring>

namespace talvex {

TextFeed::TextFeed(std::string whole) : whole_(std::move(whole)) {
  data_ = whole_.data();
  size_ = whole_.size();
  capacity_ = size_;
  ended_ = true;
}

std::shared_ptr<TextFeed> TextFeed::arriving(std::size_t capacity) {
  std::shared_ptr<TextFeed> feed(new TextFeed());
  feed->room_ = std::make_unique_for_overwrite<char[]>(capacity ? capacity : 1);
  feed->capacity_ = capacity;
  feed->data_ = feed->room_.get();
  return feed;
}

bool TextFeed::append(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return false;
  // Subtracting avoids overflow, since size_ never exceeds capacity_.
  if (bytes.size() > capacity_ - size_) {
    ended_ = failed_ = true;
    changed_.notify_all();
    return false;
  }
  // Past what any reader has been told is in: written without holding it up.
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  changed_.notify_all();
  return true;
}

void TextFeed::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void TextFeed::fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A text that already finished whole stays whole.
  if (ended_ && !failed_) return;
  ended_ = failed_ = true;
  changed_.notify_all();
}

std::size_t TextFeed::wait_beyond(std::size_t offset) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!ended_ && size_ <= offset) {
    const std::size_t before = size_;
    // Any growth ends this wait and restarts the kStall clock, even when offset is not reached
    // yet.
    if (!changed_.wait_for(lock, kStall, [&] { return ended_ || size_ != before; })) {
      ended_ = failed_ = true;
    }
  }
  return size_;
}

// Waits for an offset no text reaches, so only the end stops it.
bool TextFeed::wait_whole() {
  while (!ended()) wait_beyond(std::string_view::npos - 1);
  return !failed();
}

bool TextFeed::ended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

bool TextFeed::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

std::string_view TextFeed::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::string_view(data_, size_);
}

}  // namespace talvex

#include "host/reply_store.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talvex {

QString ReplyStore::put(std::string body) {
  // 128 random bits: the path is known only to the page that asked.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString token;
  for (quint32 w : words) token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  const QString path = QLatin1String(kPathPrefix) + token;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.at > kUnclaimedFor) it = entries_.erase(it);
    else ++it;
  }
  entries_.emplace(path, Entry{std::move(body), now});
  return path;
}

std::optional<std::string> ReplyStore::take(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  const bool fresh = std::chrono::steady_clock::now() - it->second.at <= kUnclaimedFor;
  std::string body = std::move(it->second.body);
  entries_.erase(it);
  if (!fresh) return std::nullopt;
  return body;
}

std::size_t ReplyStore::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

ReplyStore& reply_store() {
  static ReplyStore store;
  return store;
}

StringDevice::StringDevice(std::string body, QObject* parent) : QIODevice(parent), body_(std::move(body)) {
  open(QIODevice::ReadOnly);
}

StringDevice::~StringDevice() {
  const bool large = body_.size() >= ReplyStore::kLargeReply;
  std::string().swap(body_);
  if (large) release_freed_memory();
}

qint64 StringDevice::readData(char* data, qint64 max) {
  const qint64 at = pos();
  const qint64 n = std::min<qint64>(max, static_cast<qint64>(body_.size()) - at);
  if (n <= 0) return 0;
  std::memcpy(data, body_.data() + at, static_cast<std::size_t>(n));
  return n;
}

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace talvex

#include "host/reply_store.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talvex {

std::vector<std::size_t> reply_cuts(const std::string& text, std::size_t part) {
  std::vector<std::size_t> cuts{0};
  std::size_t at = part;
  while (at < text.size()) {
    // A byte below 0x80 is a whole character: a cut right before it splits none.
    while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) ++at;
    if (at >= text.size()) break;
    cuts.push_back(at);
    at += part;
  }
  cuts.push_back(text.size());
  return cuts;
}

QStringList ReplyStore::put(std::string text) {
  const std::vector<std::size_t> cuts = reply_cuts(text, kPartSize);
  auto body = std::make_shared<const std::string>(std::move(text));
  const auto now = std::chrono::steady_clock::now();
  QStringList paths;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.at > kUnclaimedFor) it = entries_.erase(it);
    else ++it;
  }
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    // 128 random bits: the path is known only to the page that asked.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token;
    for (quint32 w : words) token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    const QString path = QLatin1String(kPathPrefix) + token;
    entries_.emplace(path, Entry{ReplyPart{body, cuts[i], cuts[i + 1] - cuts[i]}, now});
    paths.push_back(path);
  }
  return paths;
}

std::optional<ReplyPart> ReplyStore::take(const QString& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  const bool fresh = std::chrono::steady_clock::now() - it->second.at <= kUnclaimedFor;
  ReplyPart part = std::move(it->second.part);
  entries_.erase(it);
  if (!fresh) return std::nullopt;
  return part;
}

std::size_t ReplyStore::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

ReplyStore& reply_store() {
  static ReplyStore store;
  return store;
}

StringDevice::StringDevice(ReplyPart part, QObject* parent) : QIODevice(parent), part_(std::move(part)) {
  open(QIODevice::ReadOnly);
}

StringDevice::~StringDevice() {
  // The last part of a large reply to go gives its memory back.
  const bool last_of_large = part_.body && part_.body.use_count() == 1 && part_.body->size() >= ReplyStore::kLargeReply;
  part_.body.reset();
  if (last_of_large) release_freed_memory();
}

qint64 StringDevice::readData(char* data, qint64 max) {
  const qint64 at = pos();
  const qint64 n = std::min<qint64>(max, static_cast<qint64>(part_.size) - at);
  if (n <= 0) return 0;
  std::memcpy(data, part_.body->data() + part_.from + static_cast<std::size_t>(at), static_cast<std::size_t>(n));
  return n;
}

void release_freed_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace talvex

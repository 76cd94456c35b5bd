#include "host/reply_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace talvex {

namespace {

// Arrays that can go as runs: inside the text, in order, each a real array.
bool usable_arrays(const std::string& text, const std::vector<ReplyArray>& arrays) {
  std::size_t after = 0;
  for (const ReplyArray& a : arrays) {
    if (a.open < after || a.close <= a.open || a.close >= text.size() || text[a.open] != '[' || text[a.close] != ']')
      return false;
    std::size_t prev = a.open;
    for (std::size_t comma : a.commas) {
      if (comma <= prev || comma >= a.close || text[comma] != ',') return false;
      prev = comma;
    }
    after = a.close + 1;
  }
  return true;
}

}  // namespace

std::vector<ReplyPiece> reply_pieces(const std::string& text, const std::vector<ReplyArray>& arrays,
                                     std::size_t part, std::size_t large_array) {
  std::vector<ReplyPiece> pieces;
  const auto frame = [&](std::size_t from, std::size_t to) {
    if (from >= to) return;
    std::vector<std::size_t> cuts{from};
    cut_between_characters(text, from, to, part, cuts);
    cuts.push_back(to);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) pieces.push_back({cuts[i], cuts[i + 1] - cuts[i], {}, false});
  };
  std::size_t at = 0;
  if (usable_arrays(text, arrays)) {
    for (const ReplyArray& a : arrays) {
      if (a.close - a.open < large_array) continue;
      frame(at, a.open + 1);
      // Runs of whole elements, each cut at a comma between two of them.
      std::size_t from = a.open + 1;
      bool lead = false;
      for (std::size_t comma : a.commas) {
        if (comma - from < part) continue;
        pieces.push_back({from, comma - from, a.key, lead});
        from = comma;
        lead = true;
      }
      pieces.push_back({from, a.close - from, a.key, lead});
      at = a.close;
    }
  }
  frame(at, text.size());
  return pieces;
}

namespace {

// How the page reads a part: "0" for other text, else the array it is a run of.
std::string layout_entry(const std::string& into, bool lead) {
  // The array's name is the command's own JSON text.
  return into.empty() ? std::string("0")
                      : "{\"into\":" + into + ",\"lead\":" + (lead ? "true" : "false") + "}";
}

}  // namespace

QString ReplyStore::add(ReplyPart part, std::chrono::steady_clock::time_point now) {
  // 128 random bits: the path is known only to the page that asked.
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString token;
  for (quint32 w : words) token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  const QString path = QLatin1String(kPathPrefix) + token;
  entries_.emplace(path, Entry{std::move(part), now});
  return path;
}

void ReplyStore::drop_unclaimed(std::chrono::steady_clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.at > kUnclaimedFor) it = entries_.erase(it);
    else ++it;
  }
}

StoredReply ReplyStore::put(std::string text, const std::vector<ReplyArray>& arrays) {
  const std::vector<ReplyPiece> pieces = reply_pieces(text, arrays, kPartSize, kLargeReply);
  auto body = std::make_shared<const std::string>(std::move(text));
  const auto now = std::chrono::steady_clock::now();
  StoredReply stored;
  std::string layout = "[";
  std::lock_guard<std::mutex> lock(mutex_);
  drop_unclaimed(now);
  for (const ReplyPiece& piece : pieces) {
    stored.paths.push_back(add(ReplyPart{body, piece.from, piece.size, !piece.into.empty(), piece.lead}, now));
    if (layout.size() > 1) layout += ',';
    layout += layout_entry(piece.into, piece.lead);
  }
  stored.layout = QString::fromStdString(layout + "]");
  return stored;
}

StoredPart ReplyStore::put_part(std::string bytes, const std::string& into, bool lead) {
  const std::size_t size = bytes.size();
  auto body = std::make_shared<const std::string>(std::move(bytes));
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  drop_unclaimed(now);
  return {add(ReplyPart{std::move(body), 0, size, !into.empty(), lead}, now),
          QString::fromStdString(layout_entry(into, lead))};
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
  skip_ = part_.as_array && part_.lead && part_.size > 0 ? 1 : 0;
  served_ = part_.size - skip_ + (part_.as_array ? 2 : 0);
  open(QIODevice::ReadOnly);
}

StringDevice::~StringDevice() { drop_body(); }

// The last part of a large reply to go gives its memory back. The engine keeps
// a finished request's device until the page's request object is collected,
// which can be many seconds later: the text goes as soon as all of it is served.
void StringDevice::drop_body() {
  if (!part_.body) return;
  const bool last_of_large = part_.body.use_count() == 1 && part_.body->size() >= ReplyStore::kLargeReply;
  part_.body.reset();
  if (last_of_large) release_freed_memory();
}

qint64 StringDevice::readData(char* data, qint64 max) {
  std::size_t at = static_cast<std::size_t>(pos());
  const std::size_t end = std::min(served_, at + static_cast<std::size_t>(std::max<qint64>(max, 0)));
  const std::size_t start = at;
  if (!part_.body) return at >= served_ ? 0 : -1;
  // Served: '[' when a run, the run's bytes from after its comma, ']' when a run.
  const std::size_t open = part_.as_array ? 1 : 0;
  const std::size_t body = part_.size - skip_;
  while (at < end) {
    if (at < open) {
      *data++ = '[';
      ++at;
    } else if (at < open + body) {
      const std::size_t n = std::min(end, open + body) - at;
      std::memcpy(data, part_.body->data() + part_.from + skip_ + (at - open), n);
      data += n;
      at += n;
    } else {
      *data++ = ']';
      ++at;
    }
  }
  if (at >= served_) drop_body();
  return static_cast<qint64>(at - start);
}

namespace {

void trim_now() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Off the window's thread: a trim walks every arena.
void trim_off_thread() { QThreadPool::globalInstance()->start([] { trim_now(); }); }

// When a large reply's last part is gone, the web engine still holds its own
// copies of the bytes for a moment; trimmed right then, tens of megabytes
// freed a little later stay with the allocator for good. So the trim waits
// until nothing large has been released for a second (three at most).
constexpr int kQuietMs = 1000;
constexpr int kLongestWaitMs = 3000;

// What the page frees once it has collected a large reply's request objects,
// and the engine with them, comes a few seconds after that: trimmed once more then.
constexpr int kFollowUpMs = 5000;

struct Trimmer {
  QPointer<QTimer> timer;
  QPointer<QTimer> follow_up;
  QElapsedTimer waiting;
};

Trimmer& trimmer() {
  static Trimmer t;
  return t;
}

void request_trim() {
  Trimmer& t = trimmer();
  if (!t.timer) {
    t.timer = new QTimer(QCoreApplication::instance());
    t.timer->setSingleShot(true);
    t.follow_up = new QTimer(QCoreApplication::instance());
    t.follow_up->setSingleShot(true);
    QObject::connect(t.follow_up, &QTimer::timeout, [] { trim_off_thread(); });
    QObject::connect(t.timer, &QTimer::timeout, [] {
      trimmer().waiting.invalidate();
      trim_off_thread();
      trimmer().follow_up->start(kFollowUpMs);
    });
  }
  if (!t.waiting.isValid()) t.waiting.start();
  const qint64 left = kLongestWaitMs - t.waiting.elapsed();
  t.timer->start(static_cast<int>(std::clamp<qint64>(left, 0, kQuietMs)));
}

}  // namespace

void release_freed_memory(bool at_once) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    trim_now();
    return;
  }
  if (at_once) trim_off_thread();
  QMetaObject::invokeMethod(app, [] { request_trim(); }, Qt::QueuedConnection);
}

}  // namespace talvex

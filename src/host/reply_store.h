#pragma once
#include <QIODevice>
#include <QString>

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace talvex {

// Large command replies wait here for our page to fetch them, once, over the
// app scheme: the web channel would copy such a reply several times on its
// way (UTF-16, a JSON message around it, the copy into the page's world).
class ReplyStore {
 public:
  // Replies from this size on go over the scheme.
  static constexpr std::size_t kLargeReply = 256 * 1024;
  // A reply nobody fetched is dropped after this long.
  static constexpr std::chrono::seconds kUnclaimedFor{120};
  static constexpr const char* kPathPrefix = "/__reply/";

  // Keeps the text; returns the path it can be fetched from, once.
  QString put(std::string body);
  // The text kept under that path, taken out of the store; none when the path
  // is unknown, already taken or expired.
  std::optional<std::string> take(const QString& path);
  std::size_t pending() const;

 private:
  struct Entry {
    std::string body;
    std::chrono::steady_clock::time_point at;
  };
  mutable std::mutex mutex_;
  std::map<QString, Entry> entries_;
};

ReplyStore& reply_store();

// A read-only device over a text it owns, so a reply is streamed to the page
// without another copy.
class StringDevice : public QIODevice {
  Q_OBJECT
 public:
  explicit StringDevice(std::string body, QObject* parent = nullptr);
  ~StringDevice() override;
  bool isSequential() const override { return false; }
  qint64 size() const override { return static_cast<qint64>(body_.size()); }
  qint64 bytesAvailable() const override { return size() - pos() + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 max) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::string body_;
};

// Gives the memory of a large reply back to the system once it is gone.
void release_freed_memory();

}  // namespace talvex

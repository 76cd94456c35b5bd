/*
 * Takes updater and resource commands through one entry, handle, and declares private steps for
 * checking, downloading, installing and closing. Two maps keyed by integer ids hold the state kept
 * between commands. Update and Bytes refer to each other by id, bytes_rid one way and update_rid
 * the other.
 */
#pragma once
// The updater's work, on its own thread with its own network access manager:
// every method runs on that thread.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/invocation.h"
#include "config/config.h"
#include "plugins/updater/minisign.h"
#include "plugins/updater/updater_plugin.h"

class QNetworkReply;

namespace talvex::updater {

using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

class UpdateEngine : public QObject {
 public:
  UpdateEngine(const AppConfig& config, UpdaterOptions options);
  ~UpdateEngine() override;

  void handle(const std::string& family, const std::string& command, Invocation inv);

 private:
  struct Download;
  struct Update {
    std::string version, current_version, body;
    Json date;
    Json raw;
    QUrl url;
    std::string signature;
    Headers headers;
    long long bytes_rid = 0;
    // Download is incomplete here. shared_ptr allows that because its deleter is fixed where the
    // object is created; a unique_ptr would need the full type wherever an Update is destroyed.
    std::shared_ptr<Download> download;
  };
  struct Bytes {
    std::filesystem::path path;
    long long update_rid = 0;
  };

  void check(Invocation inv);
  void check_endpoint(std::size_t index, int timeout_ms, Headers headers, Invocation inv, std::string last_error);
  void finish_check(QNetworkReply* reply, const QByteArray& body, Headers headers, Invocation& inv,
                    std::string& error);
  void download(Invocation inv);
  void install(Invocation inv);
  void close_resource(Invocation inv);

  QNetworkReply* get(const QUrl& url, const Headers& headers);
  bool verify(const Update& u, const std::filesystem::path& path, std::string& error) const;
  void free_bytes(long long rid);
  std::filesystem::path download_dir() const;

  AppConfig config_;
  UpdaterOptions options_;
  // Held by value, so it belongs to the thread that constructs the engine.
  QNetworkAccessManager net_;
  std::map<long long, Update> updates_;
  std::map<long long, Bytes> bytes_;
  long long next_rid_ = 1;
};

}  // namespace talvex::updater

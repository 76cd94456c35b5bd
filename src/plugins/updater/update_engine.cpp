/*
 * Runs an update from the page's check command to the start of the installer. check asks the
 * endpoints in turn and stores an accepted offer in updates_; download streams its file to disk,
 * verifies it and records it in bytes_; install verifies it again and starts it. Both maps take
 * their ids from next_rid_, so one id never names two resources. Network work continues in Qt
 * signal handlers, which hold the invocation until it is answered. The signature is checked before
 * an offer is made, after the download and before the start.
 */
#include "plugins/updater/update_engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <system_error>

#include "core/json_validate.h"
#include "paths/app_paths.h"
#include "plugins/updater/installer_launch.h"
#include "plugins/updater/url_policy.h"
#include "plugins/updater/version.h"

namespace talvex::updater {
namespace {

// These property names mark why a reply was aborted. abort() alone leaves only a general cancel
// error, so the mark is set first and read in the finished handlers.
constexpr const char* kRefusedRedirect = "talvexRefusedRedirect";
constexpr const char* kTimedOut = "talvexTimedOut";
constexpr const char* kTooLarge = "talvexTooLarge";

// The system's proxy settings, except for loopback hosts, which are reached directly.
class SystemProxyFactory : public QNetworkProxyFactory {
 public:
  QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
    // Through a proxy, a loopback name would mean the proxy's own machine.
    if (is_loopback_host(query.peerHostName())) return {QNetworkProxy(QNetworkProxy::NoProxy)};
    return systemProxyForQuery(query);
  }
};

bool rid_arg(const Json& args, const char* key, long long& out) {
  auto it = args.find(key);
  // Accepts signed and unsigned JSON integers; 1.0 and "1" are refused.
  if (it == args.end() || !it->is_number_integer()) return false;
  out = it->get<long long>();
  return true;
}

std::string arg_error(const std::string& command, const std::string& what) {
  return "invalid args for plugin:" + command + ": " + what;
}

// Accepts only the characters HTTP allows in a header name: "X-Shop" passes, while "X Shop" and
// "X:Shop" fail, as does any non-ASCII byte.
bool token_ok(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return true;
}

// A line break inside a value would end the header and begin another one.
bool header_value_ok(const std::string& v) { return v.find_first_of("\r\n") == std::string::npos && v.find('\0') == std::string::npos; }

// `headers`: an array of [name, value] pairs (or an object of names to values).
bool read_headers(const Json& args, Headers& out, std::string& error) {
  auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return true;
  // Both accepted forms go through this one check. A failure can leave out partly filled, so the
  // caller must drop it, as check does by rejecting.
  auto add = [&](const Json& name, const Json& value) {
    if (!name.is_string() || !value.is_string() || !token_ok(name.get<std::string>()) ||
        !header_value_ok(value.get<std::string>())) {
      error = arg_error("updater|check", "`headers` must be pairs of a header name and a text value");
      return false;
    }
    out.emplace_back(QByteArray::fromStdString(name.get<std::string>()), QByteArray::fromStdString(value.get<std::string>()));
    return true;
  };
  if (it->is_object()) {
    for (const auto& [k, v] : it->items())
      if (!add(Json(k), v)) return false;
    return true;
  }
  if (!it->is_array()) {
    error = arg_error("updater|check", "`headers` must be an array of name-value pairs");
    return false;
  }
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2) {
      error = arg_error("updater|check", "`headers` must be an array of name-value pairs");
      return false;
    }
    if (!add(pair[0], pair[1])) return false;
  }
  return true;
}

void remove_quietly(const std::filesystem::path& p) {
  // The error_code overload reports failure without throwing, so a missing or locked file never
  // interrupts cleanup, not even in the destructor.
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

// The signature must vouch for this very release: the offered version, newer
// than the running one, for this platform. A correctly signed old build served
// under a new version number would otherwise roll the program back.
bool signed_for(const Signature& sig, const std::string& offered, const std::string& running, std::string& error) {
  // The comment is only read here, so callers run verify_trusted_comment or verify_file first.
  const auto release = signed_release(sig.trusted_comment, error);
  if (!release) return false;
  // The versions are compared as text, so 1.2 and 1.2.0 count as different here even if they would
  // rank as equal.
  if (release->version != offered) {
    error = "the update is signed as version " + release->version + ", not the offered " + offered;
    return false;
  }
  const auto signed_version = parse_version(release->version);
  const auto current = parse_version(running);
  // An equal version is refused too: signed 2.1.0 while running 2.1.0 compares as 0. A version
  // that cannot be parsed on either side also refuses the update.
  if (!signed_version || !current || compare_versions(*signed_version, *current) <= 0) {
    error = "the update is signed as version " + release->version + ", which is not newer than the running " + running;
    return false;
  }
  const std::string platform = update_target() + "-" + update_arch();
  if (release->platform != platform) {
    error = "the update is signed for " + release->platform + ", not for " + platform;
    return false;
  }
  return true;
}

// Builds {"event":"Progress","data":{"chunkLength":512}}; without data, as for Finished, the data
// key is left out.
Json channel_event(const char* name, Json data = nullptr) {
  Json e{{"event", name}};
  if (!data.is_null()) e["data"] = std::move(data);
  return e;
}

}  // namespace

// State of one running download, shared by its Update entry and the signal handlers. It outlives
// the entry, so a download whose update was closed can still delete its partial file and answer
// its invocation.
struct UpdateEngine::Download {
  Invocation inv;
  long long channel = 0;
  long long update_rid = 0;
  // Becomes null by itself when Qt deletes the reply.
  QPointer<QNetworkReply> reply;
  std::unique_ptr<QFile> file;
  std::filesystem::path part;
  std::int64_t received = 0;
  // Stays -1 while the server has announced no length; the page then gets a null contentLength and
  // the length comparisons are skipped.
  std::int64_t length = -1;
  bool started = false;
  // Holds the first reason for failure; later ones do not replace it. Once it is set, the
  // readyRead handler ignores further data.
  std::string error;
};

UpdateEngine::UpdateEngine(const AppConfig& config, UpdaterOptions options)
    : config_(config), options_(std::move(options)) {
  // The network manager takes ownership of the factory, so nothing here deletes it.
  net_.setProxyFactory(new SystemProxyFactory());
  // With this policy a redirect waits until redirectAllowed is emitted, which lets get() judge
  // each target before it is contacted.
  net_.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

UpdateEngine::~UpdateEngine() {
  for (auto& [rid, u] : updates_) {
    if (!u.download) continue;
    auto d = u.download;
    u.download.reset();
    if (d->reply) {
      // abort() emits finished, and that handler would change the map being looped over.
      // Disconnecting first keeps it from running, so the file cleanup and the rejection are done
      // here instead.
      d->reply->disconnect(this);
      d->reply->abort();
    }
    if (d->file) d->file->close();
    remove_quietly(d->part);
    d->inv.reject("the updater stopped before the download finished");
  }
  // Downloads that were never installed are deleted; install takes its file out of bytes_ first,
  // so the running installer keeps it.
  for (auto& [rid, b] : bytes_) remove_quietly(b.path);
}

std::filesystem::path UpdateEngine::download_dir() const {
  return options_.download_dir.empty() ? app_data_dir() / "updates" : options_.download_dir;
}

// Each branch hands inv on and returns, so one handler is responsible for the answer. An unknown
// resources command falls through to the final rejection.
void UpdateEngine::handle(const std::string& family, const std::string& command, Invocation inv) {
  if (family == "resources") {
    if (command == "close") return close_resource(std::move(inv));
  } else if (command == "check") {
    return check(std::move(inv));
  } else if (command == "download") {
    return download(std::move(inv));
  } else if (command == "install") {
    return install(std::move(inv));
  }
  inv.reject("plugin:" + family + "|" + command + " is not supported by this host");
}

QNetworkReply* UpdateEngine::get(const QUrl& url, const Headers& headers) {
  QNetworkRequest req(url);
  // setRawHeader overwrites an earlier header of the same name, so the last of two equal names
  // wins.
  for (const auto& [name, value] : headers) req.setRawHeader(name, value);
  req.setMaximumRedirectsAllowed(5);
  QNetworkReply* reply = net_.get(req);
  // Used for both checks and downloads, so a redirect must meet the same URL rule as the first
  // address. A refused one is marked before the abort so that the finished handler can give the
  // real reason.
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
    if (is_allowed_update_url(to)) {
      emit reply->redirectAllowed();
    } else {
      reply->setProperty(kRefusedRedirect, true);
      reply->abort();
    }
  });
  return reply;
}

// ---- check -------------------------------------------------------------------------------------

void UpdateEngine::check(Invocation inv) {
  int timeout_ms = options_.default_check_timeout_ms;
  if (auto t = inv.args.find("timeout"); t != inv.args.end() && !t->is_null()) {
    // The range is checked before the cast: 24 hours is 86400000 ms, which fits an int. A fraction
    // is cut off, so 1500.7 becomes 1500.
    if (!t->is_number() || t->get<double>() < 1 || t->get<double>() > 24.0 * 3600 * 1000)
      return inv.reject(arg_error("updater|check", "`timeout` must be a number of milliseconds"));
    timeout_ms = static_cast<int>(t->get<double>());
  }
  Headers headers;
  std::string error;
  if (!read_headers(inv.args, headers, error)) return inv.reject(error);
  // The key is parsed here only to fail early, before any request goes out; finish_check and
  // verify parse it again when they need it.
  if (!parse_public_key(config_.updater.pubkey, error)) return inv.reject(error);
  if (config_.updater.endpoints.empty()) return inv.reject("no update endpoint is configured");
  check_endpoint(0, timeout_ms, std::move(headers), std::move(inv), {});
}

// Endpoints are tried in order; the first one that answers decides.
void UpdateEngine::check_endpoint(std::size_t index, int timeout_ms, Headers headers, Invocation inv,
                                  std::string last_error) {
  // After the last endpoint only the latest reason is reported. Each endpoint gets the full
  // timeout, so three of them at 10000 ms can take about 30 seconds.
  if (index >= config_.updater.endpoints.size()) return inv.reject(last_error);
  const QUrl url(QString::fromStdString(fill_endpoint(config_.updater.endpoints[index], update_target(), update_arch(),
                                                      config_.version)),
                 QUrl::StrictMode);
  if (!is_allowed_update_url(url))
    return check_endpoint(index + 1, timeout_ms, std::move(headers), std::move(inv),
                          "the update endpoint must use HTTPS");
  // Accept goes into a copy and comes last, so it overrides one set by the page. The original
  // headers pass to the next endpoint and, through the stored update, to the download.
  Headers with_accept = headers;
  with_accept.emplace_back("Accept", "application/json");
  QNetworkReply* reply = get(url, with_accept);
  // Shared because both the readyRead and the finished handler append to it after this function
  // has returned.
  auto body = std::make_shared<QByteArray>();
  // The limit covers the whole request, not only a silent connection.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, reply, [reply] {
    reply->setProperty(kTimedOut, true);
    reply->abort();
  });
  timer->start(timeout_ms);
  const std::int64_t cap = options_.max_check_bytes;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cap] {
    body->append(reply->readAll());
    if (body->size() > cap) {
      reply->setProperty(kTooLarge, true);
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, this,
                   [this, reply, body, index, timeout_ms, headers = std::move(headers), inv = std::move(inv)]() mutable {
                     reply->deleteLater();
                     // An aborted reply is already closed and must not be read; a normal one may
                     // still hold bytes that no readyRead delivered.
                     if (reply->isOpen()) body->append(reply->readAll());
                     std::string error;
                     // The marks are tested before finish_check, which would otherwise see only
                     // the cancel error caused by the abort.
                     if (reply->property(kTimedOut).toBool()) {
                       error = "the update check timed out after " + std::to_string(timeout_ms) + " ms";
                     } else if (reply->property(kTooLarge).toBool()) {
                       error = "the update service's answer is too large";
                     } else if (reply->property(kRefusedRedirect).toBool()) {
                       error = "the update service redirected to an address that is not HTTPS";
                     } else {
                       // An empty error means finish_check has answered the page. Otherwise it has
                       // left inv unanswered, and inv moves on to the next endpoint.
                       finish_check(reply, *body, headers, inv, error);
                       if (error.empty()) return;
                     }
                     check_endpoint(index + 1, timeout_ms, std::move(headers), std::move(inv), error);
                   });
}

void UpdateEngine::finish_check(QNetworkReply* reply, const QByteArray& body, Headers headers, Invocation& inv,
                                std::string& error) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A status of 0 means no HTTP answer arrived. Qt also sets an error for answers such as 404, but
  // those have a status and are reported by it below.
  if (reply->error() != QNetworkReply::NoError && status == 0) {
    error = "the update check failed: " + reply->errorString().toStdString();
    return;
  }
  // 204 means there is no update: the page gets success without data, and no further endpoint is
  // asked.
  if (status == 204) return inv.reply(CommandReply::success());
  if (status != 200) {
    error = "the update service answered HTTP " + std::to_string(status);
    return;
  }
  const std::string_view text(body.constData(), static_cast<std::size_t>(body.size()));
  // Text that fails the depth check is never parsed. It becomes a discarded value, the same as a
  // syntax error, because parsing runs without exceptions.
  const Json j = json_depth_within(text) ? Json::parse(text, nullptr, false) : Json(Json::value_t::discarded);
  if (j.is_discarded() || !j.is_object()) {
    error = "the update service's answer is not a JSON object";
    return;
  }
  const auto ver = j.find("version");
  const auto remote = ver != j.end() && ver->is_string() ? parse_version(ver->get<std::string>()) : std::nullopt;
  if (!remote) {
    error = "the update service sent no valid version";
    return;
  }
  const auto current = parse_version(config_.version);
  if (!current) {
    error = "this build's version " + config_.version + " is not a valid version";
    return;
  }
  // Only a newer version is offered, whatever the service says.
  if (compare_versions(*remote, *current) <= 0) return inv.reply(CommandReply::success());

  // The url and signature come from the top level, or from the entry for this target and arch if
  // the answer has "platforms". In that case a missing entry is an error and the top-level fields
  // are not used instead.
  const Json* platform = &j;
  if (auto p = j.find("platforms"); p != j.end()) {
    const std::string key = update_target() + "-" + update_arch();
    if (!p->is_object() || !p->contains(key) || !(*p)[key].is_object()) {
      error = "the update service has no update for " + key;
      return;
    }
    platform = &(*p)[key];
  }
  const auto u = platform->find("url");
  const QUrl url = u != platform->end() && u->is_string() ? QUrl(QString::fromStdString(u->get<std::string>()), QUrl::StrictMode)
                                                           : QUrl();
  if (!is_allowed_update_url(url)) {
    error = "the update's download address must use HTTPS";
    return;
  }
  const auto s = platform->find("signature");
  if (s == platform->end() || !s->is_string()) {
    error = "the update has no signature";
    return;
  }
  const auto sig = parse_signature(s->get<std::string>(), error);
  if (!sig) return;
  const auto key = parse_public_key(config_.updater.pubkey, error);
  // The comment is verified before signed_for reads it. An offer reaches the page only after this,
  // but the file itself is still unproven until the download ends.
  if (!key || !verify_trusted_comment(*key, *sig, error) ||
      !signed_for(*sig, ver->get<std::string>(), config_.version, error))
    return;

  Update up;
  up.version = ver->get<std::string>();
  up.current_version = config_.version;
  if (auto n = j.find("notes"); n != j.end() && n->is_string()) up.body = n->get<std::string>();
  if (auto d = j.find("pub_date"); d != j.end() && d->is_string()) up.date = *d;
  up.raw = j;
  up.url = url;
  // Kept as text; verify parses it again for each check of the file.
  up.signature = s->get<std::string>();
  up.headers = std::move(headers);
  const long long rid = next_rid_++;
  // The answer is built before up is moved into the map, as its fields are empty or unspecified
  // afterwards.
  Json answer{{"rid", rid},          {"currentVersion", up.current_version}, {"version", up.version},
              {"date", up.date},     {"body", up.body},                      {"rawJson", up.raw}};
  updates_.emplace(rid, std::move(up));
  inv.reply(CommandReply::success(std::move(answer)));
}

// ---- download ----------------------------------------------------------------------------------

void UpdateEngine::download(Invocation inv) {
  long long rid = 0, channel = 0;
  if (!rid_arg(inv.args, "rid", rid)) return inv.reject(arg_error("updater|download", "`rid` must be a resource id"));
  auto ch = inv.args.find("onEvent");
  if (ch == inv.args.end() || !parse_channel_id(*ch, channel))
    return inv.reject(arg_error("updater|download", "`onEvent` must be a channel"));
  auto it = updates_.find(rid);
  if (it == updates_.end()) return inv.reject("resource id " + std::to_string(rid) + " is not an update");
  Update& u = it->second;
  if (u.download) return inv.reject("the update is already being downloaded");
  // A new download replaces the earlier one, so its file and id go first and the old bytes id
  // stops working.
  if (u.bytes_rid) free_bytes(u.bytes_rid);

  auto d = std::make_shared<Download>();
  // rid and channel were read out above, because the arguments move away with inv.
  d->inv = std::move(inv);
  d->channel = channel;
  d->update_rid = rid;
  std::error_code ec;
  std::filesystem::create_directories(download_dir(), ec);
  d->part = download_dir() / (installer_file_name(rid) + ".part");
  // NewOnly refuses to open an existing file, so a leftover is removed first. If that removal
  // fails, the open fails and the page gets the reason.
  remove_quietly(d->part);
  d->file = std::make_unique<QFile>(QString::fromStdString(d->part.string()));
  if (!d->file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    return d->inv.reject("the update could not be saved: " + d->file->errorString().toStdString());
  }
  d->file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // Set only once the file is open, so a failed open does not leave the update marked as
  // downloading.
  u.download = d;

  QNetworkReply* reply = get(u.url, u.headers);
  d->reply = reply;
  const std::int64_t cap = options_.max_download_bytes;
  // A stalled transfer ends; a slow but moving one may take as long as it needs.
  auto* stall = new QTimer(reply);
  stall->setSingleShot(true);
  stall->setInterval(options_.download_stall_timeout_ms);
  QObject::connect(stall, &QTimer::timeout, reply, [d] {
    if (d->error.empty()) d->error = "the update download stalled";
    if (d->reply) d->reply->abort();
  });
  stall->start();
  // Only records the reason and aborts; closing the file, deleting it and rejecting are left to
  // the finished handler.
  auto fail = [d](std::string why) {
    if (d->error.empty()) d->error = std::move(why);
    if (d->reply) d->reply->abort();
  };
  // Checks the status and announced size before any byte is written, then sends Started once. The
  // first data calls it, and the finished handler calls it again in case no data came earlier. An
  // announced 1000 bytes with a cap of 800 is refused here.
  auto start = [d, cap, fail]() -> bool {
    if (d->started) return true;
    const int status = d->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
      fail("the update download answered HTTP " + std::to_string(status));
      return false;
    }
    const QVariant len = d->reply->header(QNetworkRequest::ContentLengthHeader);
    if (len.isValid()) d->length = len.toLongLong();
    if (d->length > cap) {
      fail("the update is too large (" + std::to_string(d->length) + " bytes)");
      return false;
    }
    d->started = true;
    d->inv.send_event(d->channel, channel_event("Started", Json{{"contentLength", d->length >= 0 ? Json(d->length) : Json()}}));
    return true;
  };
  // this is the context object, so the destructor's disconnect(this) also silences this handler.
  QObject::connect(reply, &QNetworkReply::readyRead, this, [d, cap, start, fail, stall] {
    if (!d->reply || !d->error.empty() || !d->reply->isOpen()) return;
    if (!start()) return;
    // Each arrival restarts the stall countdown, so only a silent gap of the full interval ends
    // the download.
    stall->start();
    const QByteArray chunk = d->reply->readAll();
    if (chunk.isEmpty()) return;
    d->received += chunk.size();
    // Checked before the write, so excess bytes never reach the disk: with 1000 announced and 990
    // received, a chunk of 20 gives 1010 and fails.
    if (d->received > cap || (d->length >= 0 && d->received > d->length))
      return fail("the update is larger than announced or allowed");
    if (d->file->write(chunk) != chunk.size()) return fail("the update could not be written to disk");
    d->inv.send_event(d->channel, channel_event("Progress", Json{{"chunkLength", chunk.size()}}));
  });
  QObject::connect(reply, &QNetworkReply::finished, this, [this, d, start] {
    QNetworkReply* reply = d->reply;
    if (reply) reply->deleteLater();
    auto it = updates_.find(d->update_rid);
    // The entry is gone if the page closed the update meanwhile. This is worked out before the
    // reset below, which clears the pointer it compares.
    const bool current = it != updates_.end() && it->second.download == d;
    // Cleared before the outcome is known, so the page can try again after a failure.
    if (current) it->second.download.reset();
    auto give_up = [&](std::string why) {
      d->file->close();
      remove_quietly(d->part);
      d->inv.reject(why);
    };
    if (!current) return give_up("the update was closed before its download finished");
    // Tested first, because a refused redirect also shows up as a general cancel error.
    if (reply && reply->property(kRefusedRedirect).toBool())
      return give_up("the update download was redirected to an address that is not HTTPS");
    if (d->error.empty() && reply && reply->error() != QNetworkReply::NoError)
      d->error = "the update download failed: " + reply->errorString().toStdString();
    if (d->error.empty()) {
      if (start()) {
        if (const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray(); !rest.isEmpty()) {
          d->received += rest.size();
          if (d->file->write(rest) != rest.size()) d->error = "the update could not be written to disk";
          else d->inv.send_event(d->channel, channel_event("Progress", Json{{"chunkLength", rest.size()}}));
        }
      }
    }
    // Catches a connection that closed early: 900 bytes received of 1000 announced is a failure.
    // Without an announced length this test is skipped and the signature check decides.
    if (d->error.empty() && d->length >= 0 && d->received != d->length) d->error = "the update download ended early";
    if (!d->error.empty()) return give_up(d->error);
    // Finished means only that the transfer is complete. Verification follows, and the command can
    // still be rejected.
    d->inv.send_event(d->channel, channel_event("Finished"));
    // Buffered bytes must be on disk before verify opens the file by its path, and a failed write
    // must be reported here.
    if (!d->file->flush()) return give_up("the update could not be written to disk");
    d->file->close();
    std::string error;
    // The file keeps its .part name until it verifies, so the installer name is given only to a
    // file that passed.
    if (!verify(it->second, d->part, error)) return give_up(error);
    const auto final_path = download_dir() / installer_file_name(d->update_rid);
    remove_quietly(final_path);
    std::error_code ec;
    std::filesystem::rename(d->part, final_path, ec);
    if (ec) return give_up("the update could not be saved: " + ec.message());
    const long long bytes_rid = next_rid_++;
    bytes_.emplace(bytes_rid, Bytes{final_path, d->update_rid});
    // This link lets a new download or closing the update find and delete the file.
    it->second.bytes_rid = bytes_rid;
    d->inv.reply(CommandReply::success(bytes_rid));
  });
}

bool UpdateEngine::verify(const Update& u, const std::filesystem::path& path, std::string& error) const {
  const auto key = parse_public_key(config_.updater.pubkey, error);
  if (!key) return false;
  const auto sig = parse_signature(u.signature, error);
  if (!sig) return false;
  // verify_file comes first because it proves the trusted comment that signed_for then reads. Both
  // the finished download and install go through here, so they apply the same rules.
  return verify_file(*key, *sig, path, options_.max_download_bytes, error) &&
         signed_for(*sig, u.version, config_.version, error);
}

// ---- install and close -------------------------------------------------------------------------

void UpdateEngine::install(Invocation inv) {
  long long update_rid = 0, bytes_rid = 0;
  if (!rid_arg(inv.args, "updateRid", update_rid) || !rid_arg(inv.args, "bytesRid", bytes_rid))
    return inv.reject(arg_error("updater|install", "`updateRid` and `bytesRid` must be resource ids"));
  auto u = updates_.find(update_rid);
  if (u == updates_.end()) return inv.reject("resource id " + std::to_string(update_rid) + " is not an update");
  auto b = bytes_.find(bytes_rid);
  if (b == bytes_.end()) return inv.reject("resource id " + std::to_string(bytes_rid) + " is not a downloaded update");
  // Both ids can be valid and still not match: bytes downloaded for update 1 are refused with
  // update 3, whose signature is for another file.
  if (b->second.update_rid != update_rid) return inv.reject("the downloaded bytes belong to another update");
  // The file lies on disk between download and install: check it again right before it runs.
  std::string error;
  if (!verify(u->second, b->second.path, error)) return inv.reject(error);
  // A start function given in the options replaces the platform's own start.
  const bool started = options_.start_installer
                           ? options_.start_installer(b->second.path, error)
                           : start_installer(b->second.path, config_.updater.windows_install_mode, error);
  // Both entries stay in place on failure, so install can be called again with the same ids.
  if (!started) return inv.reject(error.empty() ? "the installer could not be started" : error);
  bytes_.erase(b);  // the installer owns the file now
  // Zero means no downloaded file, so closing the update later does not look for one.
  u->second.bytes_rid = 0;
  if (options_.exit_program) {
    options_.exit_program();
  } else if (auto* app = QCoreApplication::instance()) {
    // The queued call runs when control is back in the event loop, so the reply below is sent
    // before the program exits.
    QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
  inv.reply(CommandReply::success());
}

// Deletes the file and drops its id; an unknown id does nothing. The update's link is cleared only
// if it still names this id, so a link to other bytes stays.
void UpdateEngine::free_bytes(long long rid) {
  auto b = bytes_.find(rid);
  if (b == bytes_.end()) return;
  remove_quietly(b->second.path);
  if (auto u = updates_.find(b->second.update_rid); u != updates_.end() && u->second.bytes_rid == rid)
    u->second.bytes_rid = 0;
  bytes_.erase(b);
}

void UpdateEngine::close_resource(Invocation inv) {
  long long rid = 0;
  if (!rid_arg(inv.args, "rid", rid)) return inv.reject(arg_error("resources|close", "`rid` must be a resource id"));
  // An id is in at most one of the two maps, so the order of the lookups does not matter.
  if (auto u = updates_.find(rid); u != updates_.end()) {
    // Closing an update frees its downloaded bytes and stops its download.
    if (u->second.bytes_rid) free_bytes(u->second.bytes_rid);
    // This copy keeps the download's state alive after the entry is erased. The entry goes before
    // the abort, because the finished handler must find it missing to reject the download and
    // delete the partial file.
    auto d = u->second.download;
    updates_.erase(u);
    if (d && d->reply) {
      d->error = "the update was closed before its download finished";
      d->reply->abort();
    }
    return inv.reply(CommandReply::success());
  }
  if (bytes_.count(rid)) {
    // Closing only the bytes keeps the update, which can then be downloaded again.
    free_bytes(rid);
    return inv.reply(CommandReply::success());
  }
  inv.reject("resource id " + std::to_string(rid) + " is not valid");
}

}  // namespace talvex::updater

#include "host/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/asset_table.h"
#include "config/config.h"
#include "host/bridge_scripts.h"
#include "host/reply_store.h"

namespace talvex {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), static_cast<int>(kAppScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure so the page is a secure context (randomUUID, storage, modules);
  // CORS-enabled so module scripts and fetch work on it.
  scheme.setFlags(QWebEngineUrlScheme::Flags(QWebEngineUrlScheme::SecureScheme) | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

// A large command reply: only for our own page (its origin started the
// request) and only once; the path holds a token only that page was given.
void serve_reply(QWebEngineUrlRequestJob* job, const QString& path) {
  const QUrl from = job->initiator();
  const bool ours = from.scheme() == QLatin1String(kAppScheme.data(), static_cast<int>(kAppScheme.size())) &&
                    from.host() == QLatin1String(kAppHost.data(), static_cast<int>(kAppHost.size()));
  if (!ours) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  std::optional<ReplyPart> part = reply_store().take(path);
  if (!part) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  job->reply(QByteArrayLiteral("application/json"), new StringDevice(std::move(*part), job));
}

}  // namespace

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kAppHost.data(), static_cast<int>(kAppHost.size())) ||
      job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const QString path = url.path(QUrl::FullyEncoded);
  if (path.startsWith(QLatin1String(ReplyStore::kPathPrefix))) {
    serve_reply(job, path);
    return;
  }
  if (path == QLatin1String(kPartReaderPath)) {
    auto* script = new QBuffer(job);
    script->setData(bridge_part_reader_script().toUtf8());
    job->reply(QByteArrayLiteral("text/javascript"), script);
    return;
  }
  const QByteArray raw = path.toUtf8();
  ServedAsset asset = serve_asset(embedded_assets(), std::string_view(raw.constData(), raw.size()),
                                  app_config().content_security_policy);
  if (asset.status != 200) {
    job->fail(asset.status == 404 ? QWebEngineUrlRequestJob::UrlNotFound : QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(asset.body.data(), static_cast<qsizetype>(asset.body.size())));
  job->reply(QByteArray::fromStdString(asset.mime), buffer);
}

}  // namespace talvex

#include "host/scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "assets/asset_table.h"
#include "config/config.h"

namespace talvex {

void register_app_scheme() {
  QWebEngineUrlScheme scheme(QByteArray(kAppScheme.data(), static_cast<int>(kAppScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure so the page is a secure context (randomUUID, storage, modules);
  // CORS-enabled so module scripts and fetch work on it.
  scheme.setFlags(QWebEngineUrlScheme::Flags(QWebEngineUrlScheme::SecureScheme) | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void AppSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (url.host() != QLatin1String(kAppHost.data(), static_cast<int>(kAppHost.size())) ||
      job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  const QByteArray raw = url.path(QUrl::FullyEncoded).toUtf8();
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

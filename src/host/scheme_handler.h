#pragma once
#include <QWebEngineUrlSchemeHandler>

namespace talvex {

// Registers our scheme; must run before the Qt application object exists.
void register_app_scheme();

// Serves the embedded front end under talvex://app/ and nothing else.
class AppSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

}  // namespace talvex

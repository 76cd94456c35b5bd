#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>

#include "bridge/router.h"

class QWebEnginePage;

namespace talvex {

// The Qt front door of the bridge: the object the page's web channel talks to.
class WebBridge : public QObject {
  Q_OBJECT
 public:
  WebBridge(const Router& router, QWebEnginePage* page, QObject* parent = nullptr);

  Q_INVOKABLE void invoke(const QString& id, const QString& name, const QString& argsJson);
  // Large arguments stay in the page's bridge world under a token; the host
  // takes them from there instead of through the channel.
  // `length`: the arguments' length in UTF-16 units.
  Q_INVOKABLE void invokeParked(const QString& id, const QString& name, const QString& token, double length);

  // Channel message to a page callback id (update progress, window events).
  void emitToChannel(long long channelId, const Json& message);

 signals:
  void reply(const QString& id, bool ok, const QString& payload);
  // A successful reply too large for the channel: the page fetches its parts from `paths` on our scheme
  // and reads them as `layout` says.
  void largeReply(const QString& id, const QStringList& paths, const QString& layout);
  // A part of a large reply sent while the command still reads the rest, to be fetched from `path`
  // and read as `layout` (one entry) says; replyEnd, or reply with an error, follows the last.
  void replyPart(const QString& id, const QString& path, const QString& layout);
  void replyEnd(const QString& id);
  void channelEvent(const QString& id, const QString& payload);

 private:
  bool fromOurPage() const;
  // An invocation whose replies go back to the page under `id`.
  Invocation invocation(const QString& id, const QString& name, bool large_args);
  void invokeText(const QString& id, const QString& name, std::string argsJson);
  void route(Invocation inv);

  const Router& router_;
  QPointer<QWebEnginePage> page_;
};

}  // namespace talvex

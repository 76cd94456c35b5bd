#include "host/web_bridge.h"

#include <QMetaObject>
#include <QWebEnginePage>

#include "core/json_validate.h"

namespace talvex {

WebBridge::WebBridge(const Router& router, QWebEnginePage* page, QObject* parent)
    : QObject(parent), router_(router), page_(page) {}

void WebBridge::invoke(const QString& id, const QString& name, const QString& argsJson) {
  // Only our own top-level page may reach the commands.
  if (!page_ || page_->url().scheme() != QLatin1String(kAppScheme.data(), static_cast<int>(kAppScheme.size()))) {
    emit reply(id, false, QString::fromStdString(dump_json(Json("the bridge answers the application page only"))));
    return;
  }
  Invocation inv;
  inv.name = name.toStdString();
  QPointer<WebBridge> self(this);
  inv.resolve = [self, id](BridgeReply r) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, r = std::move(r)] {
          if (self) emit self->reply(id, r.ok, QString::fromStdString(r.json));
        },
        Qt::QueuedConnection);
  };
  inv.send_event = [self](long long channelId, const Json& message) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, channelId, text = dump_json(message)] {
          if (self) emit self->channelEvent(QString::number(channelId), QString::fromStdString(text));
        },
        Qt::QueuedConnection);
  };
  const std::string args = argsJson.toStdString();
  if (!json_depth_within(args)) {
    inv.reject("invalid arguments for command " + inv.name + ": JSON nested deeper than " +
               std::to_string(kMaxJsonDepth) + " levels");
    return;
  }
  try {
    inv.args = args.empty() ? Json::object() : Json::parse(args);
  } catch (const std::exception& e) {
    inv.reject("invalid arguments for command " + inv.name + ": " + e.what());
    return;
  }
  if (!inv.args.is_object()) {
    inv.reject("invalid arguments for command " + inv.name + ": expected a JSON object");
    return;
  }
  router_.route(std::move(inv));
}

void WebBridge::emitToChannel(long long channelId, const Json& message) {
  emit channelEvent(QString::number(channelId), QString::fromStdString(dump_json(message)));
}

}  // namespace talvex

#include "host/web_bridge.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "core/text_feed.h"
#include "host/reply_store.h"

namespace talvex {
namespace {

// Arguments from this size on are read off the window's thread.
constexpr qsizetype kLargeArguments = 64 * 1024;
// Parked arguments come over in this many parts: the host converts one while the page hands over the next.
constexpr int kParkedParts = 16;
// Longer parked arguments (in UTF-16 units) are refused: far more than any request the page makes.
constexpr double kLongestParked = 1 << 27;

bool is_plugin_command(const QString& name) { return name.startsWith(QLatin1String("plugin:")); }

}  // namespace

WebBridge::WebBridge(const Router& router, QWebEnginePage* page, QObject* parent)
    : QObject(parent), router_(router), page_(page) {}

bool WebBridge::fromOurPage() const {
  return page_ && page_->url().scheme() == QLatin1String(kAppScheme.data(), static_cast<int>(kAppScheme.size()));
}

void WebBridge::invoke(const QString& id, const QString& name, const QString& argsJson) {
  // Only our own top-level page may reach the commands.
  if (!fromOurPage()) {
    emit reply(id, false, QString::fromStdString(dump_json(Json("the bridge answers the application page only"))));
    return;
  }
  invokeText(id, name, argsJson.toStdString());
}

Invocation WebBridge::invocation(const QString& id, const QString& name, bool large_args) {
  Invocation inv;
  inv.name = name.toStdString();
  QPointer<WebBridge> self(this);
  // Megabytes of arguments leave freed memory behind; it goes back to the system once the reply is out.
  inv.resolve = [self, id, large_args](BridgeReply r) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, id, large_args, r = std::move(r)]() mutable {
          if (!self) return;
          if (r.streamed) {
            emit self->replyEnd(id);
          } else if (r.ok && r.json.size() >= ReplyStore::kLargeReply) {
            StoredReply stored = reply_store().put(std::move(r.json), r.arrays);
            emit self->largeReply(id, stored.paths, stored.layout);
          } else {
            emit self->reply(id, r.ok, QString::fromStdString(r.json));
          }
          if (large_args) release_freed_memory(true);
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
  // A large reply's parts go to the page as they are read, in order, ahead of its end.
  inv.parts = ReplyPartSink{ReplyStore::kPartSize, [self, id](std::string bytes, const std::string& into, bool lead) {
                              QMetaObject::invokeMethod(
                                  self.data(),
                                  [self, id, bytes = std::move(bytes), into, lead]() mutable {
                                    if (!self) return;
                                    const StoredPart part = reply_store().put_part(std::move(bytes), into, lead);
                                    emit self->replyPart(id, part.path, part.layout);
                                  },
                                  Qt::QueuedConnection);
                            }};
  return inv;
}

void WebBridge::invokeText(const QString& id, const QString& name, std::string argsJson) {
  QPointer<WebBridge> self(this);
  const bool large_args = argsJson.size() >= kLargeArguments;
  Invocation inv = invocation(id, name, large_args);
  const bool plugin = is_plugin_command(name);
  // The master-data writes read their text themselves, on their own worker.
  if (!plugin && reads_args_text(inv.name)) {
    inv.args_text = std::move(argsJson);
    route(std::move(inv));
    return;
  }
  // Megabytes of JSON read here would hold up the window. Own commands run
  // as tasks in any order anyway; plugin commands keep the order they were sent in.
  if (large_args && !plugin) {
    QThreadPool::globalInstance()->start([self, inv = std::move(inv), text = std::move(argsJson)]() mutable {
      if (!read_invocation_args(inv, text)) return;
      QMetaObject::invokeMethod(
          self.data(), [self, inv = std::move(inv)]() mutable {
            if (self) self->route(std::move(inv));
          },
          Qt::QueuedConnection);
    });
    return;
  }
  if (!read_invocation_args(inv, argsJson)) return;
  route(std::move(inv));
}

void WebBridge::route(Invocation inv) { router_.route(std::move(inv)); }

void WebBridge::invokeParked(const QString& id, const QString& name, const QString& token, double length) {
  static const QRegularExpression kToken(QStringLiteral("^[0-9a-f]{32}$"));
  if (!fromOurPage() || !kToken.match(token).hasMatch() || is_plugin_command(name) || !(length >= 0) ||
      length > kLongestParked) {
    emit reply(id, false, QString::fromStdString(dump_json(Json("the bridge answers the application page only"))));
    return;
  }
  QPointer<WebBridge> self(this);
  const auto units = static_cast<std::size_t>(length);
  // A master-data write starts at once and reads its text while the rest of
  // it comes (UTF-8 takes at most three bytes for each UTF-16 unit); any
  // other command gets its text whole.
  struct Parts {
    std::shared_ptr<TextFeed> feed;
    std::vector<std::optional<std::string>> text = std::vector<std::optional<std::string>>(kParkedParts);
    std::mutex mutex;
    int next = 0;         // the next part to go into the feed
    std::size_t units = 0;  // UTF-16 units received
    bool failed = false;  // the window's thread only
  };
  auto parts = std::make_shared<Parts>();
  if (reads_args_text(name.toStdString())) {
    try {
      parts->feed = TextFeed::arriving(units * 3);
    } catch (const std::bad_alloc&) {
      // No room held for it: the command gets its text whole instead.
    }
  }
  if (parts->feed) {
    Invocation inv = invocation(id, name, true);
    inv.args_feed = parts->feed;
    route(std::move(inv));
  }
  const auto refuse = [self, id, name, parts] {
    parts->failed = true;
    if (parts->feed) {
      parts->feed->fail();  // the command refuses it
      return;
    }
    emit self->reply(id, false,
                     QString::fromStdString(
                         dump_json(Json("the arguments of command " + name.toStdString() + " could not be read"))));
  };
  for (int part = 0; part < kParkedParts; ++part) {
    // The token is checked above, so the script is fixed text around it and two numbers.
    page_->runJavaScript(
        QStringLiteral("window.talvexTakeParked && window.talvexTakeParked('%1', %2, %3)").arg(token).arg(part).arg(kParkedParts),
        QWebEngineScript::MainWorld, [self, id, name, parts, part, units, refuse](const QVariant& args) {
          if (!self && parts->feed) parts->feed->fail();
          if (!self || parts->failed) return;
          if (args.typeId() != QMetaType::QString || !self->fromOurPage()) {
            refuse();
            return;
          }
          // Each part is turned into UTF-8 on a worker while the page hands over the next.
          QThreadPool::globalInstance()->start([self, id, name, parts, part, units, text = args.toString()] {
            std::string bytes = text.toStdString();
            std::lock_guard<std::mutex> lock(parts->mutex);
            parts->units += static_cast<std::size_t>(text.size());
            parts->text[static_cast<std::size_t>(part)] = std::move(bytes);
            // Into the feed in order, as far as the parts are here.
            while (parts->feed && parts->next < kParkedParts && parts->text[static_cast<std::size_t>(parts->next)]) {
              auto& ready = parts->text[static_cast<std::size_t>(parts->next++)];
              parts->feed->append(*ready);
              ready.reset();
            }
            if (parts->feed) {
              if (parts->next == kParkedParts) {
                if (parts->units == units) parts->feed->finish();
                else parts->feed->fail();
              }
              return;
            }
            for (const auto& t : parts->text) {
              if (!t) return;
            }
            std::size_t size = 0;
            for (const auto& t : parts->text) size += t->size();
            std::string whole;
            whole.reserve(size);
            for (const auto& t : parts->text) whole += *t;
            parts->text.clear();
            QMetaObject::invokeMethod(
                self.data(),
                [self, id, name, whole = std::move(whole)]() mutable {
                  if (self) self->invokeText(id, name, std::move(whole));
                },
                Qt::QueuedConnection);
          });
        });
  }
}

void WebBridge::emitToChannel(long long channelId, const Json& message) {
  emit channelEvent(QString::number(channelId), QString::fromStdString(dump_json(message)));
}

}  // namespace talvex

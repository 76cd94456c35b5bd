/*
 * Answers the page's window and event commands by command name, with one reply or rejection for
 * each request. Window commands act directly on the main window, held through a guarded pointer
 * because the handler can outlive it. Event commands keep a listener table that the resize
 * connection shares: listen adds an entry, a resize sends to each entry, and unlisten removes it.
 */
#include "host/window_plugin.h"

#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <map>
#include <memory>

#include "host/main_window.h"

namespace talvex {
namespace {

// The page's callback id, paired with the emitter of the invocation that registered it, so events
// return over the same bridge.
struct Listener {
  long long handler;
  ChannelEmitter send;
};

// Shared by the resize connection and the event handler, which hold it jointly. Ids start at 1 and
// are not reused, so a late unlisten cannot remove a newer listener.
struct EventState {
  long long next_id = 1;
  std::map<long long, Listener> listeners;
};

// A missing label counts as this window, while one that is not text is refused. It dereferences
// `w`, so the caller checks for a live window first.
bool label_ok(const Invocation& inv, const MainWindow* w) {
  auto it = inv.args.find("label");
  return it == inv.args.end() || (it->is_string() && it->get<std::string>() == w->label().toStdString());
}

}  // namespace

void register_window_plugins(Router& router, MainWindow* window) {
  QPointer<MainWindow> w(window);
  auto events = std::make_shared<EventState>();

  router.register_plugin("window", [w](const std::string& cmd, Invocation&& inv) {
    if (!w) return inv.reject("window main is gone");
    if (!label_ok(inv, w)) return inv.reject("window not found");
    if (cmd == "is_maximized") return inv.reply(CommandReply::success(w->isMaximized()));
    if (cmd == "is_minimized") return inv.reply(CommandReply::success(w->isMinimized()));
    if (cmd == "is_decorated")
      return inv.reply(CommandReply::success(!w->windowFlags().testFlag(Qt::FramelessWindowHint)));
    if (cmd == "is_visible") return inv.reply(CommandReply::success(w->isVisible()));
    if (cmd == "is_focused") return inv.reply(CommandReply::success(w->isActiveWindow()));
    if (cmd == "is_fullscreen") return inv.reply(CommandReply::success(w->isFullScreen()));
    if (cmd == "is_resizable" || cmd == "is_maximizable" || cmd == "is_minimizable" || cmd == "is_closable" ||
        cmd == "is_enabled")
      return inv.reply(CommandReply::success(true));
    if (cmd == "title") return inv.reply(CommandReply::success(w->windowTitle().toStdString()));
    if (cmd == "scale_factor") return inv.reply(CommandReply::success(w->devicePixelRatioF()));
    if (cmd == "inner_size" || cmd == "outer_size") {
      // Qt sizes are device-independent, so they are scaled to physical pixels and truncated: 801
      // wide at a ratio of 1.25 gives 1001.
      const qreal s = w->devicePixelRatioF();
      return inv.reply(CommandReply::success(
          Json{{"width", static_cast<int>(w->width() * s)}, {"height", static_cast<int>(w->height() * s)}}));
    }
    if (cmd == "minimize") {
      w->showMinimized();
      return inv.reply(CommandReply::success());
    }
    if (cmd == "toggle_maximize" || cmd == "internal_toggle_maximize") {
      if (w->isMaximized()) w->showNormal();
      else w->showMaximized();
      return inv.reply(CommandReply::success());
    }
    if (cmd == "start_dragging") {
      // There is no native handle until the window has been created; the drag is then skipped and
      // the command still succeeds.
      if (w->windowHandle()) w->windowHandle()->startSystemMove();
      return inv.reply(CommandReply::success());
    }
    if (cmd == "close") {
      inv.reply(CommandReply::success());
      // Let the reply leave before the window (and the event loop) ends.
      QTimer::singleShot(100, w, [w] {
        if (w) w->close();
      });
      return;
    }
    inv.reject("plugin:window|" + cmd + " is not supported by this host");
  });

  // Using the window as context ends the connection with it. The bridge's emitter queues each
  // message, so the page cannot change the map during this loop.
  QObject::connect(window, &MainWindow::resized, window, [events](int width, int height) {
    for (const auto& [id, l] : events->listeners)
      l.send(l.handler, Json{{"event", kWindowResizedEvent}, {"id", id}, {"payload", {{"width", width}, {"height", height}}}});
  });

  router.register_plugin("event", [events](const std::string& cmd, Invocation&& inv) {
    if (cmd == "listen") {
      long long handler = 0;
      auto ev = inv.args.find("event");
      auto h = inv.args.find("handler");
      if (ev == inv.args.end() || !ev->is_string() || h == inv.args.end() || !parse_channel_id(*h, handler))
        return inv.reject("invalid args for plugin:event|listen: `event` text and `handler` callback id are required");
      // Only the resize event exists here, so any other name is refused rather than registered and
      // never fired.
      if (ev->get<std::string>() != kWindowResizedEvent)
        return inv.reject("plugin:event|listen: unknown event " + ev->get<std::string>());
      const long long id = events->next_id++;
      events->listeners[id] = Listener{handler, inv.send_event};
      return inv.reply(CommandReply::success(id));
    }
    if (cmd == "unlisten") {
      auto id = inv.args.find("eventId");
      if (id == inv.args.end() || !id->is_number_integer())
        return inv.reject("invalid args for plugin:event|unlisten: `eventId` is required");
      // Erasing an unknown id does nothing, so a repeated unlisten also succeeds.
      events->listeners.erase(id->get<long long>());
      return inv.reply(CommandReply::success());
    }
    inv.reject("plugin:event|" + cmd + " is not supported by this host");
  });
}

}  // namespace talvex

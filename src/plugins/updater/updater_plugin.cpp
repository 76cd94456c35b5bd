/*
 * Hands "updater" and "resources" commands from the router to one UpdateEngine living on a
 * dedicated thread. Registration starts the thread and blocks until the engine exists; after that
 * a command is queued to the engine and the caller returns without waiting for it. Both handlers
 * share ownership of the thread, so it stops when the last of them is destroyed.
 */
#include "plugins/updater/updater_plugin.h"

#include <QSemaphore>
#include <QThread>

#include <memory>

#include "plugins/updater/update_engine.h"

namespace talvex {
namespace {

// The updater's own thread: its event loop carries the network transfers, so
// the page's thread never waits on the update service.
class UpdaterThread : public QThread {
 public:
  UpdaterThread(const AppConfig& config, UpdaterOptions options) : config_(config), options_(std::move(options)) {
    setObjectName(QStringLiteral("talvex-updater"));
    start();
    // Waits until run() has set engine_; otherwise an early post() could read a null pointer.
    ready_.acquire();
  }
  ~UpdaterThread() override {
    quit();
    // run() uses this object's members, so it must return before they are destroyed.
    wait();
  }

  void post(std::string family, std::string command, Invocation inv) {
    // With engine_ as the context, the lambda runs on the engine's thread, in posting order.
    QMetaObject::invokeMethod(
        engine_,
        [e = engine_, family = std::move(family), command = std::move(command), inv = std::move(inv)]() mutable {
          e->handle(family, command, std::move(inv));
        },
        Qt::QueuedConnection);
  }

 protected:
  void run() override {
    {
      // Built here, not in the constructor, so that the engine belongs to this thread.
      updater::UpdateEngine engine(config_, std::move(options_));
      engine_ = &engine;
      ready_.release();
      exec();
    }
    engine_ = nullptr;
  }

 private:
  AppConfig config_;
  UpdaterOptions options_;
  updater::UpdateEngine* engine_ = nullptr;
  QSemaphore ready_;
};

}  // namespace

void register_updater_plugin(Router& router, const AppConfig& config) {
  register_updater_plugin(router, config, UpdaterOptions{});
}

void register_updater_plugin(Router& router, const AppConfig& config, UpdaterOptions options) {
  auto thread = std::shared_ptr<UpdaterThread>(new UpdaterThread(config, std::move(options)));
  router.register_plugin("updater", [thread](const std::string& cmd, Invocation&& inv) {
    thread->post("updater", cmd, std::move(inv));
  });
  router.register_plugin("resources", [thread](const std::string& cmd, Invocation&& inv) {
    thread->post("resources", cmd, std::move(inv));
  });
}

}  // namespace talvex

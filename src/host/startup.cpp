#include "host/startup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "config/config.h"
#include "host/bridge_scripts.h"
#include "host/main_window.h"
#include "host/print_plugin.h"
#include "host/reply_store.h"
#include "host/scheme_handler.h"
#include "host/sized_thread.h"
#include "host/web_bridge.h"
#include "host/window_plugin.h"
#include "master/cache_preread.h"
#include "paths/app_paths.h"
#include "plugins/sql/sql_plugin.h"
#include "plugins/updater/updater_plugin.h"

namespace talvex {
namespace {

constexpr std::size_t kConfigStack = 8u * 1024u * 1024u;
// The host gives back what the start-up freed this long after the page has loaded.
constexpr int kTrimAfterLoadMs = 10000;
#if defined(__GLIBC__)
constexpr int kOwnPagesFrom = 256 * 1024;
#endif

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ContextJob {
  std::optional<AppConfig> result;
};

void context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result = build_context();
  } catch (...) {
    fatal("the generated configuration failed during creation");
  }
}

// The configuration is built once, on a thread of its own with an 8 MiB stack.
AppConfig build_context_on_thread() {
  ContextJob job;
  std::string error;
  if (!run_on_sized_thread(kConfigStack, "talvex-config", context_thread_main, &job, error))
    fatal("unable to create thread with 8MiB stack: " + error);
  if (!job.result) fatal("the generated configuration failed during creation");
  return std::move(*job.result);
}

void set_engine_flags(const AppConfig& config) {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.isEmpty()) flags += ' ';
  flags += QByteArray::fromStdString(config.window.browser_arguments);
#ifndef _WIN32
  // Chromium refuses to start its sandbox as root; normal users keep it.
  if (geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    flags += " --no-sandbox";
  }
#endif
  // The page's bridge starts one full collection after a large reply has been
  // read (see the bridge script); the engine offers it to scripts only with this.
  flags += " --js-flags=--expose-gc";
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  // Remote debugging only when asked for, and only on loopback.
  qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
  const QByteArray port = qgetenv("TALVEX_REMOTE_DEBUGGING_PORT");
  bool ok = false;
  const int p = port.toInt(&ok);
  if (ok && p > 0 && p < 65536) qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(p));
}

QWebEngineScript make_script(const char* name, const QString& source, quint32 world) {
  QWebEngineScript s;
  s.setName(QString::fromLatin1(name));
  s.setSourceCode(source);
  s.setInjectionPoint(QWebEngineScript::DocumentCreation);
  s.setWorldId(world);
  s.setRunsOnSubFrames(false);
  return s;
}

// Refuses to take the main frame anywhere but our own scheme. The page's
// prompts and confirmations (a void reason, a discard) are the program's own
// dialogs, titled with its name rather than the page's internal address.
class AppPage : public QWebEnginePage {
 public:
  AppPage(QWebEngineProfile* profile, QWidget* view) : QWebEnginePage(profile, view), view_(view) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    return !isMainFrame || url.scheme() == QLatin1String(kAppScheme.data(), static_cast<int>(kAppScheme.size()));
  }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
  void javaScriptAlert(const QUrl&, const QString& message) override {
    QMessageBox::information(view_, QApplication::applicationName(), message);
  }
  bool javaScriptConfirm(const QUrl&, const QString& message) override {
    return QMessageBox::question(view_, QApplication::applicationName(), message, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
  }
  bool javaScriptPrompt(const QUrl&, const QString& message, const QString& defaultValue, QString* result) override {
    bool ok = false;
    const QString text =
        QInputDialog::getText(view_, QApplication::applicationName(), message, QLineEdit::Normal, defaultValue, &ok);
    if (ok && result) *result = text;
    return ok;
  }

 private:
  QWidget* view_;
};

}  // namespace

int run_desktop_app(int argc, char** argv) {
#if defined(__GLIBC__)
  // Megabytes of command arguments and replies each get pages of their own,
  // handed back whole when freed. By default the allocator raises this bound
  // to the largest block freed so far, and later ones of that size land in the
  // main heap among small long-lived blocks, where a trim cannot free them.
  mallopt(M_MMAP_THRESHOLD, kOwnPagesFrom);
#endif
  // 1. The builder: the scheme must be known before the application exists.
  AppConfig early = build_context();
  set_engine_flags(early);
  register_app_scheme();
#if !defined(_WIN32) && !defined(__APPLE__)
  // Without a display Qt would abort; report it the way every start failure is reported.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    fatal("error while running Talvex Desktop POS: no display to create window main on");
#endif
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromStdString(early.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(early.version));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/32x32.png")));

  // 5. The configuration, built on its own thread and moved here.
  install_app_config(build_context_on_thread());
  const AppConfig& config = app_config();

  // The last store's cache is read while the web view starts; the page's
  // first load takes it when nothing was written in between.
  master::expect_prepared_cache_read();
  QThreadPool::globalInstance()->start([] { master::prepare_master_cache_read(); });
  QTimer::singleShot(master::kPreparedReadFor, &app, [] {
    if (master::drop_prepared_cache_read()) release_freed_memory();
  });

  // 2-4. Plugins in order (sql, updater), then the dispatcher behind the router.
  Router router(config);
  register_sql_plugin(router, config);
  register_updater_plugin(router, config);

  // 6. Window "main" on a persistent named profile, so page storage survives.
  auto* profile = new QWebEngineProfile(QStringLiteral("talvex-desktop-pos"), &app);
  const QString web_dir = QString::fromStdString((app_data_dir() / "webview").string());
  QDir().mkpath(web_dir);
  profile->setPersistentStoragePath(web_dir);
  profile->setCachePath(web_dir + QStringLiteral("/cache"));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  auto* handler = new AppSchemeHandler(&app);
  profile->installUrlSchemeHandler(QByteArray(kAppScheme.data(), static_cast<int>(kAppScheme.size())), handler);
  profile->scripts()->insert(make_script("talvex-bridge-main", bridge_main_world_script(), QWebEngineScript::MainWorld));
  profile->scripts()->insert(
      make_script("talvex-bridge-channel", bridge_isolated_world_script(), QWebEngineScript::ApplicationWorld));

  MainWindow window(config, profile);
  auto* page = new AppPage(profile, window.view());
  window.view()->setPage(page);
  auto* settings = page->settings();
  // Tenant servers on plain HTTP must stay reachable from the secure page.
  settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, true);
  settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

  auto* bridge = new WebBridge(router, page, &window);
  auto* channel = new QWebChannel(page);
  channel->registerObject(QStringLiteral("talvexBridge"), bridge);
  page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
  register_window_plugins(router, &window);
  register_print_plugin(router);
  accept_downloads_into_downloads_folder(profile);

  if (!window.view()) fatal("error while running Talvex Desktop POS: the web view could not be created");
  // Starting the window and the page frees tens of megabytes that the
  // allocator keeps unless asked; by this time the start-up is over.
  QObject::connect(page, &QWebEnginePage::loadFinished, &app,
                   [] { QTimer::singleShot(kTrimAfterLoadMs, QCoreApplication::instance(), [] { release_freed_memory(); }); });
  page->load(QUrl(QStringLiteral("talvex://app/") + QString::fromStdString(config.window.page)));
  if (config.window.maximized) window.showMaximized();
  else window.show();

  const int rc = app.exec();
  // Let running commands finish their transactions, but never hang the exit.
  wait_for_command_tasks(5000);
  return rc;
}

}  // namespace talvex

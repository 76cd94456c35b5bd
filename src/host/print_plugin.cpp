#include "host/print_plugin.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

#include "paths/download_names.h"

namespace talvex {
namespace {

constexpr qsizetype kMaxDocument = 8 * 1024 * 1024;
constexpr qsizetype kMaxDownload = 64 * 1024 * 1024;

// The hidden print view keeps the document the page gave it: a meta refresh,
// a link or a redirect never takes it to another document or origin.
class PrintPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
    if (!main_frame) return true;
    // setHtml arrives as one data: navigation; nothing after it.
    if (document_set_ || url.scheme() != QLatin1String("data")) return false;
    document_set_ = true;
    return true;
  }

 private:
  bool document_set_ = false;
};

// Renders a document with script off, in a profile of its own with no bridge,
// and prints it to the default printer without a dialog.
void print_document(const QString& html, const QUrl& base, Invocation inv) {
  const QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) return inv.reject("No default printer is set up on this computer.");

  static QWebEngineProfile* profile = [] {
    auto* p = new QWebEngineProfile(qApp);  // off the record: nothing kept
    p->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    p->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    return p;
  }();

  auto* view = new QWebEngineView();
  // Off the screen and never the active window: the cashier's window keeps the
  // keyboard while a bill prints.
  view->setAttribute(Qt::WA_DontShowOnScreen, true);
  view->setAttribute(Qt::WA_ShowWithoutActivating, true);
  view->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
  auto* page = new PrintPage(profile, view);
  view->setPage(page);
  view->resize(794, 1123);
  auto printer = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
  auto shared = std::make_shared<Invocation>(std::move(inv));
  auto done = std::make_shared<bool>(false);
  auto finish = [view, shared, done](bool ok, const std::string& error, const std::string& printer_name) {
    if (*done) return;
    *done = true;
    if (ok) shared->reply(CommandReply::success(Json{{"printer", printer_name}}));
    else shared->reject(error);
    view->deleteLater();
  };
  QObject::connect(view, &QWebEngineView::printFinished, view, [finish, printer](bool ok) {
    finish(ok, "The document could not be printed.", printer->printerName().toStdString());
  });
  auto loaded = std::make_shared<bool>(false);
  // Only the document's own load counts; a refused navigation after it ends
  // in a failed load of its own.
  QObject::connect(page, &QWebEnginePage::loadFinished, view, [view, page, printer, info, finish, loaded](bool ok) {
    if (*loaded) return;
    *loaded = true;
    if (!ok) return finish(false, "The document to print could not be loaded.", {});
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty()) return view->print(printer.get());
    // Where CUPS is at hand the page's own PDF goes to the queue as it is: text
    // stays text, which receipt printers render far more sharply than a raster.
    const QPageLayout layout(info.defaultPageSize(), QPageLayout::Portrait, QMarginsF());
    page->printToPdf(
        [view, lp, name = info.printerName(), finish](const QByteArray& pdf) {
          if (pdf.isEmpty()) return finish(false, "The document could not be printed.", {});
          auto* proc = new QProcess(view);
          QObject::connect(proc, &QProcess::finished, view, [proc, name, finish](int code, QProcess::ExitStatus status) {
            const bool ok = status == QProcess::NormalExit && code == 0;
            finish(ok, "The document could not be printed.", name.toStdString());
            proc->deleteLater();
          });
          QObject::connect(proc, &QProcess::errorOccurred, view, [finish](QProcess::ProcessError) {
            finish(false, "The document could not be printed.", {});
          });
          proc->start(lp, {QStringLiteral("-d"), name, QStringLiteral("-t"), QStringLiteral("Talvex Desktop POS"),
                           QStringLiteral("-s"), QStringLiteral("-")});
          proc->write(pdf);
          proc->closeWriteChannel();
        },
        layout);
  });
  QTimer::singleShot(120000, view, [finish] { finish(false, "Printing did not finish in time.", {}); });
  // The document first: it gives the view its render widget, and a widget added
  // to a view already shown gets a native window that is mapped, raised and
  // given the focus in spite of WA_DontShowOnScreen.
  page->setHtml(html, base);
  view->show();  // not on screen, but laid out for printing
}

void save_download(const Invocation& inv) {
  const auto name = inv.args.find("fileName");
  const auto data = inv.args.find("dataBase64");
  if (name == inv.args.end() || !name->is_string() || data == inv.args.end() || !data->is_string())
    return inv.reject("invalid args for plugin:printing|save_download: `fileName` and `dataBase64` texts are required");
  const QByteArray encoded = QByteArray::fromStdString(data->get<std::string>());
  if (encoded.size() > kMaxDownload * 4 / 3 + 4) return inv.reject("The file is too large to save.");
  auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return inv.reject("The file to save is not valid base64.");
  // The extension follows what the bytes are, never the name the server gave.
  const auto extension = file_kind_extension(decoded.decoded.left(8));
  if (!extension) return inv.reject("The file is not a PDF document, so it was not saved.");
  const QString dir = downloads_dir();
  if (!QDir().mkpath(dir)) return inv.reject("The Downloads folder is not available.");
  const QString file = sanitize_download_name(QString::fromStdString(name->get<std::string>()), *extension, dir);
  const QString path = unique_path_in(dir, file);
  QSaveFile out(path);  // written whole or not at all
  if (!out.open(QIODevice::WriteOnly) || out.write(decoded.decoded) != decoded.decoded.size() || !out.commit())
    return inv.reject("The file could not be saved to Downloads.");
  inv.reply(CommandReply::success(
      Json{{"path", path.toStdString()}, {"fileName", QFileInfo(path).fileName().toStdString()}}));
}

}  // namespace

QString downloads_dir() {
  QString d = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (d.isEmpty()) d = QDir::home().filePath(QStringLiteral("Downloads"));
  return d;
}

void register_print_plugin(Router& router) {
  router.register_plugin("printing", [](const std::string& cmd, Invocation&& inv) {
    if (cmd == "save_download") return save_download(inv);
    if (cmd == "print_html") {
      const auto html = inv.args.find("html");
      if (html == inv.args.end() || !html->is_string())
        return inv.reject("invalid args for plugin:printing|print_html: `html` text is required");
      const QString doc = QString::fromStdString(html->get<std::string>());
      if (doc.size() > kMaxDocument) return inv.reject("The document is too large to print.");
      QUrl base;
      if (auto b = inv.args.find("baseUrl"); b != inv.args.end() && b->is_string()) {
        base = QUrl(QString::fromStdString(b->get<std::string>()));
        if (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")) base = QUrl();
      }
      return print_document(doc, base, std::move(inv));
    }
    inv.reject("plugin:printing|" + cmd + " is not supported by this host");
  });
}

void accept_downloads_into_downloads_folder(QWebEngineProfile* profile) {
  // The page saves PDF documents only; anything else, or a "PDF" whose bytes
  // turn out to be something else, does not stay in Downloads.
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* d) {
    if (d->mimeType() != QLatin1String("application/pdf")) return d->cancel();
    const QString dir = downloads_dir();
    QDir().mkpath(dir);
    const QString name = sanitize_download_name(d->downloadFileName(), QStringLiteral("pdf"), dir);
    const QString path = unique_path_in(dir, name);
    d->setDownloadDirectory(dir);
    d->setDownloadFileName(QFileInfo(path).fileName());
    QObject::connect(d, &QWebEngineDownloadRequest::isFinishedChanged, d, [d, path] {
      if (d->state() != QWebEngineDownloadRequest::DownloadCompleted) return;
      QFile saved(path);
      if (saved.open(QIODevice::ReadOnly) && file_kind_extension(saved.read(8))) return;
      saved.close();
      QFile::remove(path);
    });
    d->accept();
  });
}

}  // namespace talvex

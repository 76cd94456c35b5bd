/*
 * Turns a file name from outside into one that can be created in a given folder, and finds a free
 * path for it there. Cleaning works on the stem alone: the name is stripped to its last path part,
 * filtered by character, rid of unwanted extensions, and only then joined to the caller's
 * extension. Both the cleaning and the search for a free path shorten through the same helper,
 * which cuts the stem and leaves the suffix whole.
 */
#include "paths/download_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace talvex {
namespace {

// Extensions that make a file manager run, open as a program or mount the
// file; the page keeps the same list.
const QSet<QString>& runnable_extensions() {
  // Built once, on first use. Entries are lower case and have no dot, so a lookup must lower its
  // text first.
  static const QSet<QString> set = [] {
    QSet<QString> s;
    for (const char* e :
         {"app", "appimage", "application", "apk", "bash", "bat", "bin", "chm", "cmd", "com", "command", "cpl", "deb",
          "desktop", "dll", "dmg", "drv", "exe", "gadget", "hlp", "hta", "img", "inf", "iso", "jar", "js", "jse", "lnk",
          "msc", "msi", "msp", "mst", "ocx", "php", "pif", "pkg", "pl", "ps1", "psd1", "psm1", "py", "pyw", "rb", "reg",
          "rpm", "run", "scf", "scr", "sh", "sys", "url", "vbe", "vbs", "vhd", "vhdx", "ws", "wsc", "wsf", "wsh"})
      s.insert(QString::fromLatin1(e));
    return s;
  }();
  return set;
}

// Controls, formats (bidi overrides, invisible marks), line and paragraph
// separators and lone surrogates; the two joiners that scripts and emoji need stay.
bool invisible(char32_t c) {
  // Tested before the category, because both joiners are format characters and would be dropped
  // below.
  if (c == 0x200C || c == 0x200D) return false;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
  }
}

// Dots and blanks go from both ends in any mixture. A leading dot would hide the file on Linux,
// and Windows drops trailing dots and blanks by itself, so the stored name would differ from the
// one asked for.
QString trim_stem(QString s) {
  while (!s.isEmpty() && (s.front() == QLatin1Char('.') || s.front().isSpace())) s.remove(0, 1);
  while (!s.isEmpty() && (s.back() == QLatin1Char('.') || s.back().isSpace())) s.chop(1);
  return s;
}

// The 1 stands for the separator between folder and name: a folder of 200 units leaves 58 for the
// name, as 200 + 1 + 58 = 259.
bool fits(const QString& dir, const QString& name, NameLimits limits) {
  // Windows: 255 UTF-16 units a name, and the whole path within MAX_PATH (260 with its NUL).
  if (limits == NameLimits::Windows) return name.size() <= 255 && dir.size() + 1 + name.size() <= 259;
  return name.toUtf8().size() <= 255;
}

// The longest start of `stem`, cut between characters, with which
// `stem + suffix` fits in `dir`.
QString fit_stem(const QString& stem, const QString& suffix, const QString& dir, NameLimits limits) {
  if (fits(dir, stem + suffix, limits)) return stem;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
  qsizetype best = 0;
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    // A longer start can't fit once a shorter one has failed, so the search ends here.
    if (!fits(dir, stem.left(at) + suffix, limits)) break;
    best = at;
  }
  // The cut may land just after a dot or blank, hence the second trim. The result is empty when
  // not even one character fits.
  return trim_stem(stem.left(best));
}

}  // namespace

NameLimits native_name_limits() {
#ifdef _WIN32
  return NameLimits::Windows;
#else
  return NameLimits::Linux;
#endif
}

std::optional<QString> file_kind_extension(const QByteArray& head) {
  if (head.startsWith("%PDF-")) return QStringLiteral("pdf");
  return std::nullopt;
}

QString sanitize_download_name(const QString& name, const QString& extension, const QString& dir,
                               const QString& fallback_stem, NameLimits limits) {
  QString n = name;
  // Both separators count on either platform, so "a\b/c.pdf" becomes "c.pdf".
  const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) n = n.mid(cut + 1);
  QString clean;
  // Goes by code point, so that a character outside the basic plane is judged whole and not as two
  // surrogates.
  for (char32_t c : n.toUcs4()) {
    if (invisible(c)) continue;
    if (c < 0x80 && QByteArrayView("<>:\"|?*").contains(static_cast<char>(c))) {
      clean += QLatin1Char('_');
      continue;
    }
    clean += QString::fromUcs4(&c, 1);
  }
  QStringList parts = clean.trimmed().split(QLatin1Char('.'));
  // The first part is kept unchecked, as it is the name itself. For "report.pdf.exe" with
  // extension "pdf", "exe" is dropped as runnable, then the trailing "pdf" as a repeat, and the
  // result is "report.pdf".
  QStringList kept{parts.takeFirst()};
  for (const QString& p : parts)
    if (!p.trimmed().isEmpty() && !runnable_extensions().contains(p.trimmed().toLower())) kept << p;
  while (kept.size() > 1 && kept.back().trimmed().toLower() == extension) kept.removeLast();
  QString stem = trim_stem(kept.join(QLatin1Char('.')));
  if (stem.isEmpty()) stem = fallback_stem;
  // Windows reserves these device names even with an extension, so "con.txt" matches as well as
  // "con"; "console" does not.
  static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (reserved.match(stem).hasMatch()) stem.prepend(QLatin1Char('_'));
  const QString suffix = QLatin1Char('.') + extension;
  const QString fitted = fit_stem(stem, suffix, dir, limits);
  return (fitted.isEmpty() ? fallback_stem : fitted) + suffix;
}

QString unique_path_in(const QString& dir, const QString& name, NameLimits limits) {
  QDir d(dir);
  QString candidate = d.filePath(name);
  if (!QFileInfo::exists(candidate)) return candidate;
  const QFileInfo info(name);
  // Splits at the last dot: "a.b.pdf" gives "a.b" and ".pdf".
  const QString base = info.completeBaseName();
  const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  for (int i = 1; i < 10000; ++i) {
    // The counter is part of the suffix, so shortening a long name eats into the base and never
    // into the number that makes it unique.
    const QString counter = QStringLiteral(" (%1)").arg(i) + ext;
    candidate = d.filePath(fit_stem(base, counter, dir, limits) + counter);
    if (!QFileInfo::exists(candidate)) return candidate;
  }
  const QString copy = QStringLiteral(" (copy)") + ext;
  return d.filePath(fit_stem(base, copy, dir, limits) + copy);
}

}  // namespace talvex

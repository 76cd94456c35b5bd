/*
 * Turns a proposed file name into one that can be created in a folder, and finds a path there that
 * is not taken. The name is cleaned first, then passed to the path search, which expects a bare
 * name.
 */
#include "host/download_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace talvex {

QString sanitize_download_name(const QString& name, const QString& fallback) {
  QString n = name;
  const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
  if (cut >= 0) n = n.mid(cut + 1);
  QString out;
  for (QChar c : n) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) continue;
    if (QStringLiteral("<>:\"/\\|?*").contains(c)) {
      out += QLatin1Char('_');
      continue;
    }
    out += c;
  }
  out = out.trimmed();
  while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
  while (out.endsWith(QLatin1Char('.')) || out.endsWith(QLatin1Char(' '))) out.chop(1);
  out = out.trimmed();
  // Checked after the dots are stripped, since that can uncover a device name: ".con.pdf" becomes
  // "con.pdf" and then "_con.pdf".
  static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
  if (reserved.match(out).hasMatch()) out.prepend(QLatin1Char('_'));
  if (out.size() > 150) {
    // The extension survives the cut: 200 characters ending in .pdf keep the first 146, then
    // ".pdf", giving 150.
    const QString ext = QFileInfo(out).suffix().left(10);
    out = out.left(150 - ext.size() - 1) + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
  }
  return out.isEmpty() ? fallback : out;
}

QString unique_path_in(const QString& dir, const QString& name) {
  QDir d(dir);
  QString candidate = d.filePath(name);
  if (!QFileInfo::exists(candidate)) return candidate;
  const QFileInfo info(name);
  // Only the last suffix counts as the extension, so a taken "a.tar.gz" becomes "a.tar (1).gz".
  const QString base = info.completeBaseName();
  const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  for (int i = 1; i < 10000; ++i) {
    candidate = d.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(i).arg(ext));
    if (!QFileInfo::exists(candidate)) return candidate;
  }
  return d.filePath(base + QStringLiteral(" (copy)") + ext);
}

}  // namespace talvex

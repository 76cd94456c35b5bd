#pragma once
#include <QString>

namespace talvex {

// A file name from a server answer, made safe to create inside the Downloads
// folder: no separators, "..", control or reserved characters, no device names.
QString sanitize_download_name(const QString& name, const QString& fallback = QStringLiteral("download.pdf"));

// A path in `dir` for `name` that does not exist yet ("a (1).pdf", ...).
QString unique_path_in(const QString& dir, const QString& name);

}  // namespace talvex

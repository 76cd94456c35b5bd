#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace talvex {

// The extension of a file the program saves, from its first bytes ("pdf");
// nothing for any other kind.
std::optional<QString> file_kind_extension(const QByteArray& head);

// Length limits of file names: 255 bytes of UTF-8 on Linux; 255 UTF-16 units,
// and the whole path within MAX_PATH, on Windows.
enum class NameLimits { Linux, Windows };
NameLimits native_name_limits();

// A file name from a server answer, made safe to create inside `dir`: the
// extension is `extension` whatever the name claims; no separators, control,
// bidi or reserved characters, no second extension a file manager would run,
// no device names, and shortened between characters to the length limits.
QString sanitize_download_name(const QString& name, const QString& extension, const QString& dir,
                               const QString& fallback_stem = QStringLiteral("download"),
                               NameLimits limits = native_name_limits());

// A path in `dir` for `name` that does not exist yet ("a (1).pdf", ...),
// still within the length limit.
QString unique_path_in(const QString& dir, const QString& name, NameLimits limits = native_name_limits());

}  // namespace talvex

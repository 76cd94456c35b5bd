// Names of files the server names, as the host saves them into Downloads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include "paths/download_names.h"

namespace talvex {
namespace {

// Reads up to the first NUL, which is why the table case that holds one calls fromUtf8 with an
// explicit length of 12 bytes.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Each pair is a given name and the name expected on disk. Only the part after the last slash or
// backslash counts, control and direction characters vanish, and forbidden characters become
// underscores. Runnable extensions are peeled off one after another, so "a.bat.cmd.lnk" ends as
// "a.pdf", while a harmless one stays and "notes.txt" becomes "notes.txt.pdf". The joiner inside a
// joined emoji is kept.
TEST(DownloadNames, TableOfNames) {
  const std::pair<QString, QString> cases[] = {
      {u("INV/₹1.pdf"), u("₹1.pdf")},
      {u("../../etc/passwd"), u("passwd.pdf")},
      {u("..\\..\\x.pdf"), u("x.pdf")},
      {u(".."), u("download.pdf")},
      {QString::fromUtf8("a\0b\x1f" "c\x7f\xc2\x85.pdf", 12), u("abc.pdf")},
      {u("in<v>:\"|?*.pdf"), u("in_v______.pdf")},
      {u("CON.pdf"), u("_CON.pdf")},
      {u(".hidden.pdf. "), u("hidden.pdf")},
      {u("invoice.PDF"), u("invoice.pdf")},
      // Right-to-left override: shown as "invoiceexe.pdf", really "invoicefdp.exe".
      {u("invoice\u202e" "fdp.exe"), u("invoicefdp.pdf")},
      {u("\u2067" "a\u2069\u200e\u200f" "b\u061c\u200b\u2060\ufeff\u2028" "c.pdf"), u("abc.pdf")},
      {u("INV-1.pdf.exe"), u("INV-1.pdf")},
      {u("INV-1.exe.pdf"), u("INV-1.pdf")},
      {u("scan.SCR.pdf"), u("scan.pdf")},
      {u("a.bat.cmd.lnk"), u("a.pdf")},
      {u("x.cmd .pdf"), u("x.pdf")},
      {u("report.desktop"), u("report.pdf")},
      {u("notes.txt"), u("notes.txt.pdf")},
      {u("exe"), u("exe.pdf")},
      {u("👨\u200d👩\u200d👧 bill.pdf"), u("👨\u200d👩\u200d👧 bill.pdf")},
  };
  for (const auto& [name, safe] : cases)
    EXPECT_EQ(sanitize_download_name(name, "pdf", QDir::tempPath()), safe) << name.toStdString();
}

TEST(DownloadNames, LongNamesAreShortenedBetweenCharactersNotRefused) {
  // In UTF-8 the stems take 300, 320 and 360 bytes, so each is past the 255-byte limit for a file
  // name.
  const std::pair<const char*, QString> cases[] = {
      {"100 Devanagari characters", u("कि").repeated(50)},
      {"80 emoji", u("😀").repeated(80)},
      {"joined emoji", u("👨\u200d👩\u200d👧").repeated(20)},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& [what, stem] : cases) {
    const QString safe = sanitize_download_name(stem + ".pdf", "pdf", dir.path());
    ASSERT_TRUE(safe.endsWith(".pdf")) << what;
    EXPECT_LE(safe.toUtf8().size(), 255) << what;
    // Guards against cutting too much. A joined emoji takes 18 bytes: 13 of them and ".pdf" make
    // 238, and a fourteenth would make 256.
    EXPECT_GT(safe.toUtf8().size(), 255 - 20) << what;
    const QString kept = safe.chopped(4);
    EXPECT_TRUE(stem.startsWith(kept)) << what;
    QTextBoundaryFinder unit(QTextBoundaryFinder::Grapheme, stem);
    // The stem repeats a single character, so a cut between characters leaves a multiple of that
    // character's length.
    EXPECT_EQ(kept.size() % unit.toNextBoundary(), 0) << what << ": cut inside a character";
    // The file can be made, and so can its numbered twin.
    QFile first(unique_path_in(dir.path(), safe));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly)) << what;
    // The first file now exists, so a different name must come back, and its added number must
    // still fit in the limit.
    const QString second = unique_path_in(dir.path(), safe);
    EXPECT_NE(second, first.fileName());
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255) << what;
    QFile twin(second);
    EXPECT_TRUE(twin.open(QIODevice::WriteOnly)) << what << " " << second.toStdString();
  }
}

TEST(DownloadNames, WindowsLimitsCountUtf16UnitsAndTheWholePath) {
  const QString stem = u("😀").repeated(200);  // 400 UTF-16 units
  const QString shortDir = "C:/Users/a/Downloads";
  const QString name = sanitize_download_name(stem + ".pdf", "pdf", shortDir, "download", NameLimits::Windows);
  EXPECT_LE(name.size(), 255);
  // The folder has 20 characters and the separator one, which leaves 238 for the name: here the
  // path limit is tighter than the 255 units.
  EXPECT_LE(shortDir.size() + 1 + name.size(), 259);
  EXPECT_EQ(name.size() % 2, 0) << "an emoji was cut in half";  // 2 units each, and ".pdf"
  // This folder is 219 characters long, so only 39 remain for the name, extension included.
  const QString deepDir = "C:/Users/" + QString(200, 'x') + "/Downloads";
  const QString deep = sanitize_download_name(stem + ".pdf", "pdf", deepDir, "download", NameLimits::Windows);
  EXPECT_LE(deepDir.size() + 1 + deep.size(), 259) << deep.size();
  EXPECT_TRUE(deep.endsWith(".pdf"));
  EXPECT_TRUE(stem.startsWith(deep.chopped(4)));
  // Linux counts bytes: the same name is shortened further there.
  EXPECT_LT(sanitize_download_name(stem + ".pdf", "pdf", shortDir, "download", NameLimits::Linux).size(), name.size());
}

// The text must start with "%PDF-": the mark without its hyphen, or with anything before it, gives
// no kind.
TEST(DownloadNames, KindComesFromTheBytes) {
  EXPECT_EQ(file_kind_extension("%PDF-1.7\n"), QString("pdf"));
  for (const char* other : {"", "%PDF", "MZ\x90", "<html>%PDF-1.7", " %PDF-1.4", "#!/bin/sh"})
    EXPECT_FALSE(file_kind_extension(other)) << other;
}

}  // namespace
}  // namespace talvex

// The session vault against a real Secret Service. The outer tests start a
// private D-Bus session with an unlocked gnome-keyring and run the inner
// tests of this same program inside it; outside such a session the inner
// tests skip themselves.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mutex>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "../plugins/qt_test_app.h"
#include "vault/vault.h"
#include "vault_child.h"

namespace talvex {
namespace {

using testing_support::ensure_qt_app;
using testing_support::run_child;

// Checks how the saved session is stored, loaded, deleted and refused, and what happens when no
// store answers. The two SessionVault tests build a throwaway home, set one of the two marker
// variables and start this program again with a filter; each inner fixture skips its tests unless
// its own marker is set. The inner store tests share a single entry, so their fixture deletes it
// before and after each test. Failures are compared with fixed texts, so rewording them in the
// vault breaks these tests.
constexpr const char* kInStore = "TALVEX_VAULT_IN_STORE";
constexpr const char* kNoStore = "TALVEX_VAULT_NO_STORE";
constexpr const char* kReadFailed = "The saved desktop session could not be read securely.";
constexpr const char* kSaveFailed = "The desktop session could not be saved securely.";
constexpr const char* kRemoveFailed = "The saved desktop session could not be removed securely.";

std::string secret_tool_lookup() {
  QProcess p;
  p.start("secret-tool", {"lookup", "user", "desktop-session", "server", "com.talvex.desktoppos"});
  p.waitForFinished(20000);
  return p.readAllStandardOutput().toStdString();
}

// Writes past the vault, so a test can choose the stored bytes freely. The extra type attribute
// does not hide the entry from a lookup by user and server, as a Secret Service search matches on
// a subset of attributes.
bool secret_tool_store_raw(const QByteArray& bytes) {
  QProcess p;
  p.start("secret-tool", {"store", "--label", "other tool", "user", "desktop-session", "server",
                          "com.talvex.desktoppos", "type", "plaintext"});
  if (!p.waitForStarted(10000)) return false;
  p.write(bytes);
  // secret-tool reads the secret until its input ends, so without this close it would sit waiting
  // until the timeout.
  p.closeWriteChannel();
  return p.waitForFinished(20000) && p.exitCode() == 0;
}

// True when some file under dir holds needle in clear.
bool any_file_contains(const QString& dir, const QByteArray& needle) {
  QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
  }
  return false;
}

// A Qt message handler is a plain function without a context argument, so the captured lines have
// to live in globals. Messages may come from several threads, hence the mutex.
std::vector<std::string> g_log;
std::mutex g_log_mutex;
void capture_log(QtMsgType, const QMessageLogContext&, const QString& msg) {
  std::lock_guard lock(g_log_mutex);
  g_log.push_back(msg.toStdString());
}

class SessionVaultInStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kInStore)) GTEST_SKIP() << "runs inside SessionVault.RealSecretService";
    ensure_qt_app();
    ASSERT_TRUE(vault::delete_desktop_session_secret().ok);
  }
  void TearDown() override {
    // googletest calls TearDown even when SetUp has skipped the test. Without this check an
    // ordinary run outside the private session would delete the entry in the user's own keyring.
    if (!qEnvironmentVariableIsEmpty(kInStore)) vault::delete_desktop_session_secret();
  }
};

TEST_F(SessionVaultInStore, NoEntryLoadsNullAndDeletesQuietly) {
  auto load = vault::load_desktop_session_secret();
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.value.is_null());
  EXPECT_TRUE(vault::delete_desktop_session_secret().ok);
  auto again = vault::delete_desktop_session_secret();
  EXPECT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());
}

TEST_F(SessionVaultInStore, SavedTextComesBackExactlyAndLivesInTheRealStore) {
  const std::string text = "  {\"baseUrl\":\"https://t.example\",\"token\":\"tok-\xE2\x82\xB9-\xF0\x9F\x98\x80\"}  ";
  {
    std::lock_guard lock(g_log_mutex);
    g_log.clear();
  }
  // The handler is put back before the first assertion, because a failing ASSERT leaves the test
  // at once and would otherwise keep capture_log installed.
  auto previous = qInstallMessageHandler(capture_log);
  auto save = vault::save_desktop_session_secret(text);
  auto load = vault::load_desktop_session_secret();
  qInstallMessageHandler(previous);
  ASSERT_TRUE(save.ok) << save.error;
  EXPECT_TRUE(save.value.is_null());
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_EQ(load.value, Json(text));
  // Another client of the Secret Service reads the same entry.
  EXPECT_EQ(secret_tool_lookup(), text);
  {
    std::lock_guard lock(g_log_mutex);
    for (const auto& line : g_log) EXPECT_EQ(line.find("tok-"), std::string::npos) << line;
  }
  // Nothing on disk holds the secret in clear (the keyring file is encrypted).
  EXPECT_FALSE(any_file_contains(QDir::homePath(), QByteArray("tok-\xE2\x82\xB9")));

  ASSERT_TRUE(vault::delete_desktop_session_secret().ok);
  auto gone = vault::load_desktop_session_secret();
  ASSERT_TRUE(gone.ok);
  EXPECT_TRUE(gone.value.is_null());
  EXPECT_EQ(secret_tool_lookup(), "");
}

TEST_F(SessionVaultInStore, SizeLimitCountsUtf16UnitsAndKeepsTheOldEntry) {
  ASSERT_TRUE(vault::save_desktop_session_secret("before").ok);
  struct Case {
    std::string text;
    bool fits;
  };
  // The limit is 1280 UTF-16 units, whatever the UTF-8 length. 640 emoji take 2560 bytes but only
  // 640 * 2 = 1280 units, so they fit; one more makes 1282 units and is refused.
  std::string emoji640, emoji641;
  for (int i = 0; i < 640; ++i) emoji640 += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  emoji641 = emoji640 + "\xF0\x9F\x98\x80";
  const std::vector<Case> cases = {
      {std::string(1280, 'a'), true}, {std::string(1281, 'a'), false}, {emoji640, true}, {emoji641, false}};
  for (const auto& c : cases) {
    auto r = vault::save_desktop_session_secret(c.text);
    EXPECT_EQ(r.ok, c.fits) << c.text.size();
    if (!c.fits) {
      EXPECT_EQ(r.error, kSaveFailed);
      EXPECT_EQ(vault::load_desktop_session_secret().value, Json("before"));
    } else {
      EXPECT_EQ(vault::load_desktop_session_secret().value, Json(c.text));
      ASSERT_TRUE(vault::save_desktop_session_secret("before").ok);
    }
  }
}

TEST_F(SessionVaultInStore, EmptyAndNonJsonTextsAreStoredAsGiven) {
  // An empty text is a value of its own: it loads as an empty string, whereas a missing entry
  // loads as null.
  ASSERT_TRUE(vault::save_desktop_session_secret("").ok);
  auto empty = vault::load_desktop_session_secret();
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, Json(""));
  ASSERT_TRUE(vault::save_desktop_session_secret("not json {").ok);
  EXPECT_EQ(vault::load_desktop_session_secret().value, Json("not json {"));
}

// A NUL inside the text must never leave a shortened secret behind.
TEST_F(SessionVaultInStore, TextWithNulIsRefusedAndTheOldEntryStays) {
  ASSERT_TRUE(vault::save_desktop_session_secret("before").ok);
  // The length is passed because a constructor given only a C string would stop at the NUL. A
  // store that did the same would keep 43 of the 50 bytes.
  const std::string text("{\"baseUrl\":\"https://t.example\",\"token\":\"tok\0tail\"}", 50);
  ASSERT_EQ(text.find('\0'), 43u);
  auto r = vault::save_desktop_session_secret(text);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "The desktop session text holds a NUL character, so it was not saved.");
  EXPECT_EQ(vault::load_desktop_session_secret().value, Json("before"));
}

TEST_F(SessionVaultInStore, ForeignEntryThatIsNotTextFailsToLoadButCanBeDeleted) {
  // The bytes FF and FE never occur in UTF-8, so this entry cannot become text. Deleting must work
  // without decoding it.
  ASSERT_TRUE(secret_tool_store_raw(QByteArray("\xff\xfe{\"a\":1}", 9)));
  auto load = vault::load_desktop_session_secret();
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.error, kReadFailed);
  ASSERT_TRUE(vault::delete_desktop_session_secret().ok);
  EXPECT_TRUE(vault::load_desktop_session_secret().value.is_null());
}

// Through the dispatcher: a save, a delete right behind it and a load run in
// that order, so a slow save can never land after the sign-out's delete.
TEST_F(SessionVaultInStore, CommandsRunInTheOrderTheyWereSent) {
  std::mutex m;
  std::vector<std::string> order;
  Json last_load = "unset";
  auto send = [&](const std::string& name, Json args) {
    Invocation inv;
    inv.name = name;
    inv.args = std::move(args);
    // The name is copied because the reply may arrive after send has returned. The other captures
    // refer to locals of the test, which therefore must outlive every pending command.
    inv.resolve = [&, name](BridgeReply r) {
      std::lock_guard lock(m);
      order.push_back(name + (r.ok ? ":ok" : ":error"));
      if (name == "load_desktop_session_secret") last_load = Json::parse(r.json);
    };
    ASSERT_TRUE(handle_invoke(inv));
  };
  for (int round = 0; round < 5; ++round) {
    send("save_desktop_session_secret", {{"sessionJson", "session " + std::to_string(round)}});
    send("delete_desktop_session_secret", Json::object());
  }
  send("load_desktop_session_secret", Json::object());
  // The results are read without the lock below, so no reply may be outstanding. Five rounds of
  // two commands plus one load give 11 entries; round 3, for example, fills places 6 and 7.
  wait_for_command_tasks();
  ASSERT_EQ(order.size(), 11u);
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(order[2 * round], "save_desktop_session_secret:ok");
    EXPECT_EQ(order[2 * round + 1], "delete_desktop_session_secret:ok");
  }
  EXPECT_TRUE(last_load.is_null());
}

class SessionVaultNoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty(kNoStore)) GTEST_SKIP() << "runs inside SessionVault.NoStoreReachable";
    ensure_qt_app();
  }
};

TEST_F(SessionVaultNoStore, EveryCommandFailsWithItsTextAndNothingIsWritten) {
  auto save = vault::save_desktop_session_secret("secret-never-on-disk");
  EXPECT_FALSE(save.ok);
  EXPECT_EQ(save.error, kSaveFailed);
  auto load = vault::load_desktop_session_secret();
  EXPECT_FALSE(load.ok);
  EXPECT_EQ(load.error, kReadFailed);
  auto del = vault::delete_desktop_session_secret();
  EXPECT_FALSE(del.ok);
  EXPECT_EQ(del.error, kRemoveFailed);
  EXPECT_FALSE(any_file_contains(QDir::homePath(), "secret-never-on-disk"));
}

// Starts from the caller's environment and moves the home and XDG folders into home. The caller
// must keep home alive until the child has ended, since QTemporaryDir removes the folder on
// destruction. The inner disk checks search QDir::homePath(), which follows HOME.
QProcessEnvironment private_home(const QTemporaryDir& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString h = home.path();
  env.insert("HOME", h);
  env.insert("XDG_DATA_HOME", h + "/data");
  env.insert("XDG_CONFIG_HOME", h + "/config");
  env.insert("XDG_CACHE_HOME", h + "/cache");
  env.insert("XDG_RUNTIME_DIR", h + "/run");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("XDG_CURRENT_DESKTOP");
  env.remove("DESKTOP_SESSION");
  env.remove("KDE_FULL_SESSION");
  env.remove("QTKEYCHAIN_BACKEND");
  QDir().mkpath(h + "/run");
  QFile::setPermissions(h + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return env;
}

// A child whose tests were skipped still exits with 0, so the exit code alone would hide a marker
// variable that did not arrive; the search for the skip tag catches that. The child's output is
// attached because its own failures are reported only there.
void expect_inner_passed(const testing_support::ChildRun& run, const char* suite) {
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("[  SKIPPED ]"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(suite), std::string::npos) << run.output;
}

TEST(SessionVault, RealSecretService) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool"})
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty()) << tool << " is missing (scripts/install-deps)";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = private_home(home);
  env.insert(kInStore, "1");
  // The daemon takes the keyring password from standard input; if it fails to start, the child
  // ends with 90. The argument after the script becomes $0, here this program's path, and exec
  // makes its exit code the shell's. That path is resolved in the outer process, because
  // /proc/self/exe names whichever process reads it.
  const QString script =
      "printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null || exit 90\n"
      "exec \"$0\" --gtest_filter='SessionVaultInStore.*'\n";
  const auto run = run_child("dbus-run-session", {"--", "sh", "-c", script, QFile::symLinkTarget("/proc/self/exe")}, env);
  expect_inner_passed(run, "SessionVaultInStore");
}

TEST(SessionVault, NoStoreReachable) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = private_home(home);
  env.insert(kNoStore, "1");
  // Nothing listens at this path in the fresh home. Without the override the child would inherit
  // the caller's bus address and could reach a real keyring.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
  const auto run = run_child(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=SessionVaultNoStore.*"}, env);
  expect_inner_passed(run, "SessionVaultNoStore");
}

}  // namespace
}  // namespace talvex

// The Windows layers that need no Qt, against the Win32 API as Wine provides
// it: the session vault in the Credential Manager, the data folder, the
// installer start and the configuration thread's stack.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sized_thread.h"
#include "paths/app_paths.h"
#include "plugins/updater/installer_launch.h"
#include "vault/credential_store.h"
#include "vault/vault.h"

namespace talvex {
namespace {

namespace fs = std::filesystem;

// Exercises the stored session credential, the database path, the start of the installer and the
// stack of a thread with a chosen size. The vault tests change the credential through the vault
// and then inspect it with direct Win32 calls, so the stored format is checked as well as the
// round trip. Their fixture deletes the credential around each test, in the account that runs the
// program. The installer test launches a copy of this very program; main looks at an environment
// variable first and, when it is set, records its arguments instead of running tests.
constexpr const wchar_t* kTarget = L"desktop-session.com.talvex.desktoppos";
constexpr const char* kReadFailed = "The saved desktop session could not be read securely.";
constexpr const char* kSaveFailed = "The desktop session could not be saved securely.";
constexpr const char* kFakeInstallerOut = "TALVEX_FAKE_INSTALLER_OUT";

// Puts the low byte first: U+20B9 becomes B9 20, and U+1F600, the surrogate pair D83D DE00,
// becomes 3D D8 00 DE.
std::vector<unsigned char> utf16le(const std::u16string& text) {
  std::vector<unsigned char> bytes;
  for (char16_t u : text) {
    bytes.push_back(static_cast<unsigned char>(u & 0xFF));
    bytes.push_back(static_cast<unsigned char>(u >> 8));
  }
  return bytes;
}

// The entry as the Credential Manager itself reports it.
struct RawEntry {
  bool found = false;
  DWORD error = 0;
  DWORD type = 0, persist = 0, flags = 0, attributes = 0;
  std::wstring target, user, alias;
  std::vector<unsigned char> blob;
};

RawEntry read_raw() {
  RawEntry e;
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &cred)) {
    // Taken at once, because a later API call may overwrite the thread's last error. The delete
    // check relies on it to tell a missing entry from another failure.
    e.error = GetLastError();
    return e;
  }
  e.found = true;
  e.type = cred->Type;
  e.persist = cred->Persist;
  e.flags = cred->Flags;
  e.attributes = cred->AttributeCount;
  e.target = cred->TargetName ? cred->TargetName : L"";
  e.user = cred->UserName ? cred->UserName : L"";
  e.alias = cred->TargetAlias ? cred->TargetAlias : L"";
  // The strings and the blob belong to the block that CredFree releases, so they are copied out
  // first.
  e.blob.assign(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize);
  CredFree(cred);
  return e;
}

// What another tool could leave under our target name.
void write_foreign_blob(std::vector<unsigned char> blob) {
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = const_cast<LPWSTR>(kTarget);
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = blob.data();
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  ASSERT_TRUE(CredWriteW(&cred, 0)) << GetLastError();
}

class SessionVault : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault::delete_desktop_session_secret().ok); }
  void TearDown() override { vault::delete_desktop_session_secret(); }
};

TEST_F(SessionVault, SaveLoadOverwriteAndDeleteOneGenericCredential) {
  auto load = vault::load_desktop_session_secret();
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.value.is_null());

  // Rupee sign, an emoji outside the BMP, and blanks at both ends.
  const std::string text = "  {\"baseUrl\":\"https://t.example\",\"token\":\"tok-\xE2\x82\xB9-\xF0\x9F\x98\x80\"}  ";
  const std::u16string text16 = u"  {\"baseUrl\":\"https://t.example\",\"token\":\"tok-\u20B9-\U0001F600\"}  ";
  auto save = vault::save_desktop_session_secret(text);
  ASSERT_TRUE(save.ok) << save.error;
  EXPECT_TRUE(save.value.is_null());
  load = vault::load_desktop_session_secret();
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_EQ(load.value, Json(text));

  const RawEntry raw = read_raw();
  ASSERT_TRUE(raw.found) << raw.error;
  EXPECT_EQ(raw.type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(raw.target, kTarget);
  EXPECT_EQ(raw.user, L"desktop-session");
  EXPECT_EQ(raw.alias, L"");
  EXPECT_EQ(raw.persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(raw.flags, 0u);
  EXPECT_EQ(raw.attributes, 0u);
  EXPECT_EQ(raw.blob, utf16le(text16));  // no byte order mark, no terminator

  ASSERT_TRUE(vault::save_desktop_session_secret("{\"token\":\"second\"}").ok);
  EXPECT_EQ(vault::load_desktop_session_secret().value, Json("{\"token\":\"second\"}"));
  DWORD count = 0;
  PCREDENTIALW* all = nullptr;
  // The filter is a prefix followed by an asterisk. A count of 1 shows that the second save
  // replaced the first entry and added no sibling under a similar name.
  ASSERT_TRUE(CredEnumerateW(L"desktop-session.*", 0, &count, &all)) << GetLastError();
  CredFree(all);
  EXPECT_EQ(count, 1u);

  auto del = vault::delete_desktop_session_secret();
  ASSERT_TRUE(del.ok) << del.error;
  EXPECT_TRUE(del.value.is_null());
  EXPECT_EQ(read_raw().error, static_cast<DWORD>(ERROR_NOT_FOUND));
  load = vault::load_desktop_session_secret();
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.value.is_null());
  del = vault::delete_desktop_session_secret();
  EXPECT_TRUE(del.ok) << del.error;
  EXPECT_TRUE(del.value.is_null());
}

TEST_F(SessionVault, TheLimitIs2560BytesOfUtf16AndARefusalWritesNothing) {
  ASSERT_TRUE(vault::save_desktop_session_secret("before").ok);
  const std::vector<unsigned char> before = utf16le(u"before");
  std::string emoji640;
  for (int i = 0; i < 640; ++i) emoji640 += "\xF0\x9F\x98\x80";  // two code units each
  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  // 1280 units of two bytes make exactly 2560. The mixed case has 1279 + 2 = 1281 units, or 2562
  // bytes, and must be refused whole, not cut inside the emoji's surrogate pair. In the last case
  // C3 opens a two-byte UTF-8 sequence that the parenthesis cannot complete.
  const std::vector<Case> cases = {
      {"1,280 ASCII", std::string(1280, 'a'), true},
      {"1,281 ASCII", std::string(1281, 'a'), false},
      {"640 emoji", emoji640, true},
      {"641 emoji", emoji640 + "\xF0\x9F\x98\x80", false},
      {"1,279 ASCII and an emoji", std::string(1279, 'a') + "\xF0\x9F\x98\x80", false},
      {"empty", "", true},
      {"not UTF-8", "\xC3(", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = vault::save_desktop_session_secret(c.text);
    EXPECT_EQ(r.ok, c.fits) << r.error;
    if (c.fits) {
      auto load = vault::load_desktop_session_secret();
      ASSERT_TRUE(load.ok) << load.error;
      EXPECT_EQ(load.value, Json(c.text));  // the empty text too, not null
      // Puts the known entry back, since a refusal is judged by whether "before" is still stored.
      ASSERT_TRUE(vault::save_desktop_session_secret("before").ok);
    } else {
      EXPECT_EQ(r.error, kSaveFailed);
      EXPECT_EQ(read_raw().blob, before);
      EXPECT_EQ(vault::load_desktop_session_secret().value, Json("before"));
    }
  }
  // The store layer holds the same limit on its own.
  const auto entry = vault::desktop_session_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(vault::store_session_secret(*entry, std::string(1281, 'a')), vault::Outcome::Failed);
  EXPECT_EQ(read_raw().blob, before);
}

TEST_F(SessionVault, AnEntryThatIsNotUtf16FailsToLoadAndStillDeletes) {
  const std::vector<std::vector<unsigned char>> blobs = {
      {'a', 0, 'b'},                 // odd length
      {'a', 0, 0x00, 0xD8},          // high surrogate alone at the end
      {0x00, 0xDC, 'a', 0},          // low surrogate first
  };
  // Each round ends with the entry deleted, so deleting does not depend on decoding and the next
  // blob meets an empty store.
  for (const auto& blob : blobs) {
    write_foreign_blob(blob);
    auto load = vault::load_desktop_session_secret();
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.error, kReadFailed);
    EXPECT_TRUE(vault::delete_desktop_session_secret().ok);
    EXPECT_TRUE(vault::load_desktop_session_secret().value.is_null());
  }
}

TEST(DataFolder, IsTheRoamingAppDataFolderJoinedWithTheIdentifier) {
  // Read as wide text, so that a user name outside the ANSI code page survives.
  const wchar_t* roaming = _wgetenv(L"APPDATA");
  ASSERT_NE(roaming, nullptr);
  EXPECT_TRUE(database_path().is_absolute());
  EXPECT_EQ(database_path(), fs::path(roaming) / "com.talvex.desktoppos" / "desktop-pos.db");
}

// Run as the installer, this program writes the switches it was given.
int act_as_installer(const char* out, int argc, char** argv) {
  std::string args;
  for (int i = 1; i < argc; ++i) args += (i > 1 ? " " : "") + std::string(argv[i]);
  // The waiting test takes the existence of out as the sign that it is complete. So the text goes
  // to a side file, the temporary stream closes it at the end of its statement, and only then does
  // the move make it visible under the final name.
  const std::string part = std::string(out) + ".part";
  std::ofstream(part) << args;
  return MoveFileA(part.c_str(), out) ? 0 : 1;
}

TEST(InstallerStart, TheShellStartsTheInstallerWithTheInstallModesSwitches) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const fs::path dir = fs::temp_directory_path() / "talvex-installer-start";
  // Leftovers of an earlier run must go: an old switches file would end the wait too early, and
  // copy_file throws when its target exists.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path installer = dir / updater::installer_file_name(7);
  EXPECT_EQ(installer.filename().string(), "talvex-desktop-pos-update-7-setup.exe");
  fs::copy_file(self, installer);

  struct Case {
    const char* mode;
    const char* switches;
  };
  int n = 0;
  for (const Case& c : {Case{"passive", "/P /R"}, Case{"quiet", "/S /R"}, Case{"basicUi", ""}}) {
    SCOPED_TRACE(c.mode);
    const fs::path out = dir / ("switches-" + std::to_string(++n) + ".txt");
    // The started copy inherits this variable and so acts as the installer. It is cleared before
    // the next assertion, so that leaving the test early does not leave it set.
    ASSERT_TRUE(SetEnvironmentVariableA(kFakeInstallerOut, out.string().c_str()));
    std::string error;
    const bool started = updater::start_installer(installer, c.mode, error);
    SetEnvironmentVariableA(kFakeInstallerOut, nullptr);
    ASSERT_TRUE(started) << error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(out)) << "the installer did not run";
    std::stringstream got;
    // With basicUi the file is empty. Inserting an empty buffer sets the stream's failbit, but
    // str() still returns the empty text to compare.
    got << std::ifstream(out).rdbuf();
    EXPECT_EQ(got.str(), c.switches);
  }

  std::string error;
  EXPECT_FALSE(updater::start_installer(dir / "missing-setup.exe", "passive", error));
  // A backward search from position 0 can match only at the start, so this tests the prefix and
  // leaves the shell's number open.
  EXPECT_EQ(error.rfind("the installer could not be started (shell error ", 0), 0u) << error;
}

TEST(ConfigThread, GetsItsOwnEightMebibyteStack) {
  // Filled by the callback on the other thread and read right after the call, which must therefore
  // return only once the callback has ended. Had the callback not run, both limits would still be
  // 0 and the size check would fail.
  struct Seen {
    ULONG_PTR low = 0, high = 0;
    DWORD thread = 0;
  } seen;
  std::string error;
  ASSERT_TRUE(run_on_sized_thread(8u * 1024u * 1024u, "talvex-config",
                                  [](void* raw) {
                                    auto* s = static_cast<Seen*>(raw);
                                    GetCurrentThreadStackLimits(&s->low, &s->high);
                                    s->thread = GetCurrentThreadId();
                                  },
                                  &seen, error))
      << error;
  EXPECT_NE(seen.thread, GetCurrentThreadId());
  EXPECT_GE(seen.high - seen.low, 8u * 1024u * 1024u);
}

}  // namespace
}  // namespace talvex

int main(int argc, char** argv) {
  // Has to come before googletest: the installer copy would otherwise run the whole suite, which
  // itself starts installers.
  if (const char* out = std::getenv(talvex::kFakeInstallerOut)) return talvex::act_as_installer(out, argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

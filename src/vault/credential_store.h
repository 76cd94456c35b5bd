#pragma once
// The one credential-store entry that holds the tenant session text, and the
// three operations the vault needs of a store. Each platform supplies them:
// the Windows Credential Manager on Windows, the Secret Service (through
// QtKeychain) elsewhere. No store ever falls back to a plain file.
#include <cstddef>
#include <optional>
#include <string>

namespace talvex::vault {

struct SessionEntry {
  std::string service;  // "com.talvex.desktoppos"
  std::string user;     // "desktop-session"
  std::string target;   // user + "." + service
  std::string comment;  // written, never read
};

// Builds the entry and checks it against the store's field limits; no call
// into the store is made. Empty when the description is refused.
std::optional<SessionEntry> desktop_session_entry();

// The largest secret a store takes: 2,560 bytes of UTF-16, 1,280 code units.
constexpr std::size_t kMaxSecretBytes = 2560;

enum class Outcome { Done, NotFound, Failed };

struct ReadResult {
  Outcome outcome = Outcome::Failed;
  std::string text;  // UTF-8, when Done
};

// Blocking; called from one thread at a time, in order.
ReadResult read_session_secret(const SessionEntry& entry);
Outcome store_session_secret(const SessionEntry& entry, const std::string& text);
Outcome erase_session_secret(const SessionEntry& entry);

}  // namespace talvex::vault

#include "vault/vault.h"

#include "core/utf16.h"
#include "vault/credential_store.h"

namespace talvex::vault {
namespace {

constexpr const char* kUnavailable = "Windows Credential Manager is unavailable.";
constexpr const char* kReadFailed = "The saved desktop session could not be read securely.";
constexpr const char* kSaveFailed = "The desktop session could not be saved securely.";
constexpr const char* kRemoveFailed = "The saved desktop session could not be removed securely.";
// The Secret Service takes the text as a C string and would keep only what
// comes before a NUL; a session text (JSON) never holds one.
constexpr const char* kHoldsNul = "The desktop session text holds a NUL character, so it was not saved.";
constexpr const char* kTaskStopped = "The secure desktop session task stopped unexpectedly.";

// The secret is sized as the UTF-16 it is stored as, on every platform; text
// that is not valid UTF-8 has no exact UTF-16 form and never fits.
bool fits_secret_limit(const std::string& text) {
  const auto units = utf8_to_utf16(text);
  return units && units->size() * 2 <= kMaxSecretBytes;
}

template <class Body>
CommandReply guarded(Body&& body) {
  try {
    return body();
  } catch (...) {
    return CommandReply::failure(kTaskStopped);
  }
}

}  // namespace

CommandReply save_desktop_session_secret(const std::string& sessionJson) {
  return guarded([&] {
    const auto entry = desktop_session_entry();
    if (!entry) return CommandReply::failure(kUnavailable);
    if (sessionJson.find('\0') != std::string::npos) return CommandReply::failure(kHoldsNul);
    if (!fits_secret_limit(sessionJson)) return CommandReply::failure(kSaveFailed);
    if (store_session_secret(*entry, sessionJson) != Outcome::Done) return CommandReply::failure(kSaveFailed);
    return CommandReply::success();
  });
}

CommandReply load_desktop_session_secret() {
  return guarded([&] {
    const auto entry = desktop_session_entry();
    if (!entry) return CommandReply::failure(kUnavailable);
    ReadResult r = read_session_secret(*entry);
    if (r.outcome == Outcome::NotFound) return CommandReply::success();
    if (r.outcome != Outcome::Done || !utf8_to_utf16(r.text)) return CommandReply::failure(kReadFailed);
    return CommandReply::success(Json(std::move(r.text)));
  });
}

CommandReply delete_desktop_session_secret() {
  return guarded([&] {
    const auto entry = desktop_session_entry();
    if (!entry) return CommandReply::failure(kUnavailable);
    if (erase_session_secret(*entry) == Outcome::Failed) return CommandReply::failure(kRemoveFailed);
    return CommandReply::success();
  });
}

}  // namespace talvex::vault

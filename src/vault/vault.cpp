#include "vault/vault.h"

#include <QString>
#include <QStringDecoder>

#include "vault/credential_store.h"

namespace talvex::vault {
namespace {

constexpr const char* kUnavailable = "Windows Credential Manager is unavailable.";
constexpr const char* kReadFailed = "The saved desktop session could not be read securely.";
constexpr const char* kSaveFailed = "The desktop session could not be saved securely.";
constexpr const char* kRemoveFailed = "The saved desktop session could not be removed securely.";
constexpr const char* kTaskStopped = "The secure desktop session task stopped unexpectedly.";

// The secret is stored as UTF-16; the store takes at most 2,560 bytes of it.
constexpr qsizetype kMaxSecretUtf16Units = 1280;

// Strict: text that is not valid UTF-8 has no exact UTF-16 form.
bool utf16_units(const std::string& text, qsizetype& units) {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString s = decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  if (decode.hasError()) return false;
  units = s.size();
  return true;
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
    qsizetype units = 0;
    if (!utf16_units(sessionJson, units) || units > kMaxSecretUtf16Units) return CommandReply::failure(kSaveFailed);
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
    qsizetype units = 0;
    if (r.outcome != Outcome::Done || !utf16_units(r.text, units)) return CommandReply::failure(kReadFailed);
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

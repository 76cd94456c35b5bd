// The Windows Credential Manager: one generic credential, its secret the
// session text as UTF-16LE without a terminator. Written here rather than
// through QtKeychain, whose Windows backend names the entry by key alone and
// leaves the user name empty. Needs no Qt, so it is cross-built and run
// against Wine in the tests.
#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

#include <string>
#include <vector>

#include "core/utf16.h"
#include "vault/credential_store.h"

namespace talvex::vault {
namespace {

// Entry names are plain text of our own; empty when not valid UTF-8.
std::wstring wide(const std::string& utf8) {
  const auto units = utf8_to_utf16(utf8);
  return units ? std::wstring(units->begin(), units->end()) : std::wstring();
}

// Wipes the secret's bytes before the buffer is given back.
struct SecretBytes {
  std::vector<BYTE> bytes;
  ~SecretBytes() {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
  }
};

}  // namespace

ReadResult read_session_secret(const SessionEntry& entry) {
  ReadResult r;
  const std::wstring target = wide(entry.target);
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    r.outcome = GetLastError() == ERROR_NOT_FOUND ? Outcome::NotFound : Outcome::Failed;
    return r;
  }
  // Copy the blob out before the credential is released.
  SecretBytes blob;
  if (cred->CredentialBlobSize > 0 && cred->CredentialBlob)
    blob.bytes.assign(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize);
  CredFree(cred);
  if (blob.bytes.size() % 2 != 0) return r;
  std::u16string units(blob.bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(blob.bytes[2 * i] | (blob.bytes[2 * i + 1] << 8));
  auto text = utf16_to_utf8(units);
  if (!units.empty()) SecureZeroMemory(units.data(), units.size() * sizeof(char16_t));
  if (!text) return r;
  r.outcome = Outcome::Done;
  r.text = std::move(*text);
  return r;
}

Outcome store_session_secret(const SessionEntry& entry, const std::string& text) {
  const std::wstring target = wide(entry.target);
  std::wstring user = wide(entry.user);
  std::wstring comment = wide(entry.comment);
  auto secret = utf8_to_utf16(text);
  if (!secret) return Outcome::Failed;
  SecretBytes blob;
  blob.bytes.reserve(secret->size() * 2);
  for (char16_t u : *secret) {
    blob.bytes.push_back(static_cast<BYTE>(u & 0xFF));
    blob.bytes.push_back(static_cast<BYTE>((u >> 8) & 0xFF));
  }
  if (!secret->empty()) SecureZeroMemory(secret->data(), secret->size() * sizeof(char16_t));
  // Our own limit, not the SDK macro: older headers still give it as 512.
  if (blob.bytes.size() > kMaxSecretBytes) return Outcome::Failed;
  CREDENTIALW cred{};
  cred.Flags = 0;
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = const_cast<LPWSTR>(target.c_str());
  cred.Comment = comment.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.bytes.size());
  cred.CredentialBlob = blob.bytes.empty() ? nullptr : blob.bytes.data();
  cred.Persist = CRED_PERSIST_ENTERPRISE;
  cred.AttributeCount = 0;
  cred.Attributes = nullptr;
  cred.TargetAlias = nullptr;
  cred.UserName = user.data();
  return CredWriteW(&cred, 0) ? Outcome::Done : Outcome::Failed;
}

Outcome erase_session_secret(const SessionEntry& entry) {
  const std::wstring target = wide(entry.target);
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return Outcome::Done;
  return GetLastError() == ERROR_NOT_FOUND ? Outcome::NotFound : Outcome::Failed;
}

}  // namespace talvex::vault
#endif

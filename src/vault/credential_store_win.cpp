// The Windows Credential Manager: one generic credential, its secret the
// session text as UTF-16LE without a terminator. Written here rather than
// through QtKeychain, whose Windows backend names the entry by key alone and
// leaves the user name empty.
#ifdef _WIN32
#include <windows.h>
#include <wincred.h>
#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

#include <string>
#include <vector>

#include "vault/credential_store.h"

namespace talvex::vault {
namespace {

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Valid UTF-16 only: every surrogate in a proper pair.
bool utf16_to_utf8(const wchar_t* units, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const wchar_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  out.clear();
  if (count == 0) return true;
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, static_cast<int>(count), out.data(), n, nullptr, nullptr);
  return true;
}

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
  std::vector<BYTE> blob(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize);
  CredFree(cred);
  if (blob.size() % 2 != 0) return r;
  std::vector<wchar_t> units(blob.size() / 2);
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<wchar_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
  if (utf16_to_utf8(units.data(), units.size(), r.text)) r.outcome = Outcome::Done;
  SecureZeroMemory(blob.data(), blob.size());
  return r;
}

Outcome store_session_secret(const SessionEntry& entry, const std::string& text) {
  const std::wstring target = wide(entry.target);
  std::wstring user = wide(entry.user);
  std::wstring comment = wide(entry.comment);
  const std::wstring secret = wide(text);
  if (!text.empty() && secret.empty()) return Outcome::Failed;
  std::vector<BYTE> blob;
  blob.reserve(secret.size() * 2);
  for (wchar_t u : secret) {
    blob.push_back(static_cast<BYTE>(u & 0xFF));
    blob.push_back(static_cast<BYTE>((u >> 8) & 0xFF));
  }
  if (blob.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return Outcome::Failed;
  CREDENTIALW cred{};
  cred.Flags = 0;
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = const_cast<LPWSTR>(target.c_str());
  cred.Comment = comment.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
  cred.Persist = CRED_PERSIST_ENTERPRISE;
  cred.AttributeCount = 0;
  cred.Attributes = nullptr;
  cred.TargetAlias = nullptr;
  cred.UserName = user.data();
  const BOOL ok = CredWriteW(&cred, 0);
  SecureZeroMemory(blob.data(), blob.size());
  return ok ? Outcome::Done : Outcome::Failed;
}

Outcome erase_session_secret(const SessionEntry& entry) {
  const std::wstring target = wide(entry.target);
  if (CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return Outcome::Done;
  return GetLastError() == ERROR_NOT_FOUND ? Outcome::NotFound : Outcome::Failed;
}

}  // namespace talvex::vault
#endif

/*
 * Builds the fixed entry under which the desktop session is kept, and gives nothing when a field
 * exceeds its limit.
 */
#include "vault/credential_store.h"

namespace talvex::vault {
namespace {
// The Credential Manager's limits for a generic credential's fields.
constexpr std::size_t kMaxTargetName = 32767;
constexpr std::size_t kMaxUserName = 513;
constexpr std::size_t kMaxComment = 256;
}  // namespace

std::optional<SessionEntry> desktop_session_entry() {
  SessionEntry e;
  e.service = "com.talvex.desktoppos";
  e.user = "desktop-session";
  // The user part comes first, giving "desktop-session.com.talvex.desktoppos".
  e.target = e.user + "." + e.service;
  e.comment = "Talvex Desktop POS session vault";
  if (e.target.size() > kMaxTargetName || e.user.size() > kMaxUserName || e.comment.size() > kMaxComment)
    return std::nullopt;
  return e;
}

}  // namespace talvex::vault

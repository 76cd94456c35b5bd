#pragma once
// The session vault: one credential-store entry holding the tenant session text.
#include <string>

#include "core/reply.h"

namespace talvex::vault {

CommandReply save_desktop_session_secret(const std::string& sessionJson);
CommandReply load_desktop_session_secret();
CommandReply delete_desktop_session_secret();

}  // namespace talvex::vault

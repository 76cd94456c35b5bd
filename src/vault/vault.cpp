#include "vault/vault.h"

namespace talvex::vault {
namespace {
CommandReply unavailable() { return CommandReply::failure("the session vault is not available in this build"); }
}  // namespace

CommandReply save_desktop_session_secret(const std::string&) { return unavailable(); }
CommandReply load_desktop_session_secret() { return unavailable(); }
CommandReply delete_desktop_session_secret() { return unavailable(); }

}  // namespace talvex::vault

#pragma once
#include <filesystem>
#include <string>

namespace talvex::updater {

// The downloaded name of an installer on this platform (ours, never the server's).
std::string installer_file_name(long long rid);

// Starts the verified installer detached: on Windows through the shell with
// the install mode's switches, elsewhere the file itself as an executable.
// False with a reason when it could not be started.
bool start_installer(const std::filesystem::path& path, const std::string& windows_install_mode, std::string& error);

}  // namespace talvex::updater

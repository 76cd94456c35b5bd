// Starting the verified installer on Windows, through the shell so that an
// installer that asks for elevation gets its prompt. Needs no Qt, so it is
// cross-built and run against Wine in the tests.
#ifdef _WIN32
#include "plugins/updater/installer_launch.h"

#include <windows.h>
#include <shellapi.h>

namespace talvex::updater {

std::string installer_file_name(long long rid) {
  return "talvex-desktop-pos-update-" + std::to_string(rid) + "-setup.exe";
}

bool start_installer(const std::filesystem::path& path, const std::string& windows_install_mode, std::string& error) {
  // The installer's own switches: passive shows progress only, quiet shows nothing.
  const wchar_t* args = nullptr;
  if (windows_install_mode == "passive") args = L"/P /R";
  else if (windows_install_mode == "quiet") args = L"/S /R";
  const std::wstring file = path.wstring();
  const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), args, nullptr, SW_SHOW));
  if (rc <= 32) {
    error = "the installer could not be started (shell error " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

}  // namespace talvex::updater
#endif

#include "plugins/updater/installer_launch.h"

#include <QFile>
#include <QProcess>
#include <QString>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace talvex::updater {

std::string installer_file_name(long long rid) {
#ifdef _WIN32
  return "talvex-desktop-pos-update-" + std::to_string(rid) + "-setup.exe";
#else
  return "talvex-desktop-pos-update-" + std::to_string(rid) + ".run";
#endif
}

bool start_installer(const std::filesystem::path& path, const std::string& windows_install_mode, std::string& error) {
#ifdef _WIN32
  // The installer's own switches: passive shows progress only, quiet shows nothing.
  std::wstring args;
  if (windows_install_mode == "passive") args = L"/P /R";
  else if (windows_install_mode == "quiet") args = L"/S /R";
  const std::wstring file = path.wstring();
  const auto rc = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), args.empty() ? nullptr : args.c_str(), nullptr, SW_SHOW));
  if (rc <= 32) {
    error = "the installer could not be started (shell error " + std::to_string(rc) + ")";
    return false;
  }
  return true;
#else
  (void)windows_install_mode;
  const QString file = QString::fromStdString(path.string());
  if (!QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    error = "the installer could not be made executable";
    return false;
  }
  if (!QProcess::startDetached(file, {})) {
    error = "the installer could not be started";
    return false;
  }
  return true;
#endif
}

}  // namespace talvex::updater

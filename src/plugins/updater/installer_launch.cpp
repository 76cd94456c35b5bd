// Starting the installer everywhere but Windows; Windows has its own start,
// with no Qt, in installer_launch_win.cpp.
#ifndef _WIN32
#include "plugins/updater/installer_launch.h"

#include <QFile>
#include <QProcess>
#include <QString>

namespace talvex::updater {

std::string installer_file_name(long long rid) {
  return "talvex-desktop-pos-update-" + std::to_string(rid) + ".run";
}

bool start_installer(const std::filesystem::path& path, const std::string& windows_install_mode, std::string& error) {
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
}

}  // namespace talvex::updater
#endif

/*
 * Decides which URLs the updater may use and fills in endpoint templates. A URL is judged on its
 * text alone, with no name lookup. The platform names are fixed at compile time and fit the target
 * and arch arguments of fill_endpoint.
 */
#include "plugins/updater/url_policy.h"

#include <QHostAddress>

namespace talvex::updater {

bool is_loopback_host(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress a;
  // setAddress fails for anything but a literal IP address, so host names other than localhost end
  // here as false.
  return a.setAddress(host) && a.isLoopback();
}

bool is_allowed_update_url(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && is_loopback_host(url.host());
}

std::string fill_endpoint(std::string endpoint, const std::string& target, const std::string& arch,
                          const std::string& current_version) {
  auto replace_all = [&endpoint](const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a value that contains its own placeholder
    // cannot loop forever.
    for (auto pos = endpoint.find(from); pos != std::string::npos; pos = endpoint.find(from, pos + to.size()))
      endpoint.replace(pos, from.size(), to);
  };
  // Order matters: text inserted for the target is still scanned for the two later placeholders.
  replace_all("{{target}}", target);
  replace_all("{{arch}}", arch);
  replace_all("{{current_version}}", current_version);
  return endpoint;
}

std::string update_target() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string update_arch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__) || defined(_M_ARM)
  return "armv7";
#else
  return "unknown";
#endif
}

}  // namespace talvex::updater

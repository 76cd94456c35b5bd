#pragma once
#include <QUrl>

#include <string>

namespace talvex::updater {

// Updates travel over HTTPS only; plain HTTP is let through for loopback
// hosts (test servers on this machine) and nothing else.
bool is_allowed_update_url(const QUrl& url);

bool is_loopback_host(const QString& host);

// Fills {{target}}, {{arch}} and {{current_version}} of an endpoint.
std::string fill_endpoint(std::string endpoint, const std::string& target, const std::string& arch,
                          const std::string& current_version);

// This build's platform names as the update service knows them.
std::string update_target();  // "linux", "windows", "darwin"
std::string update_arch();    // "x86_64", "aarch64", "i686", "armv7"

}  // namespace talvex::updater

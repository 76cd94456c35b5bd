#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace talvex {

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  bool decorations = true;
  std::string browser_arguments;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a two-line minisign public-key file
  std::string windows_install_mode;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string package_description;
  WindowConfig window;
  std::string content_security_policy;
  std::vector<std::string> sql_preload;
  UpdaterConfig updater;
  std::vector<std::string> icons;
  std::vector<std::string> permissions;  // "plugin:<family>|<command>", window "main"
};

// The compiled configuration; built once, on the configuration thread.
AppConfig build_context();

// The configuration built at start-up; valid once start-up has installed it.
const AppConfig& app_config();
void install_app_config(AppConfig config);

// The custom scheme and origin our page is served from.
inline constexpr std::string_view kAppScheme = "talvex";
inline constexpr std::string_view kAppHost = "app";

bool is_permitted(const AppConfig& config, std::string_view command);

}  // namespace talvex

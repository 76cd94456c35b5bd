/*
 * Builds the application's compiled-in settings and holds the single process-wide copy that
 * app_config hands out. build_context fills a fresh AppConfig from constants and two macros;
 * either install_app_config or the first app_config call stores one in a shared slot. is_permitted
 * looks a command up in the permission list, which must stay sorted because the lookup is a binary
 * search. An install replaces the stored object, so it belongs before anyone keeps a reference
 * from app_config.
 */
#include "config/config.h"

#include <algorithm>
#include <memory>
#include <mutex>

#ifndef TALVEX_UPDATE_ENDPOINT
// A build can define its own value beforehand; the {{...}} parts are plain text to this code and
// go into the configuration unfilled.
#define TALVEX_UPDATE_ENDPOINT "https://updates.talvex.invalid/desktop-updates/check/{{target}}/{{arch}}/{{current_version}}"
#endif
#ifndef TALVEX_UPDATE_PUBKEY
#define TALVEX_UPDATE_PUBKEY ""
#endif

namespace talvex {
namespace {

// Family "sql" with command "load" becomes "plugin:sql|load", the exact text that is_permitted
// compares.
void add_family(std::vector<std::string>& out, std::string_view family, std::initializer_list<const char*> commands) {
  for (const char* c : commands) out.push_back("plugin:" + std::string(family) + "|" + c);
}

// A command left out of this list is refused by is_permitted, so a new plugin command needs its
// entry here. The grouping is only for reading, as the result is sorted at the end.
std::vector<std::string> permission_list() {
  std::vector<std::string> p;
  add_family(p, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                        "supports_multiple_windows", "version", "framework_version"});
  add_family(p, "event", {"emit", "emit_to", "listen", "unlisten"});
  add_family(p, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add_family(p, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                         "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                         "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                         "set_checked", "set_enabled", "set_icon", "set_text", "text"});
  add_family(p, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                         "resolve_directory"});
  // Our web view cannot print a frame silently; the host prints for it.
  add_family(p, "printing", {"print_html", "save_download"});
  add_family(p, "resources", {"close"});
  add_family(p, "sql", {"close", "execute", "load", "select"});
  add_family(p, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                         "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                         "set_title", "set_tooltip", "set_visible"});
  add_family(p, "updater", {"check", "download", "download_and_install", "install"});
  add_family(p, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add_family(p, "window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                           "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                           "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                           "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                           "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
                           "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
                           "theme", "title", "toggle_maximize"});
  // The order must be the same plain string order that is_permitted searches by, or entries that
  // are present could be missed.
  std::sort(p.begin(), p.end());
  return p;
}

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of globals. The pointer is null until a configuration is stored.
std::unique_ptr<AppConfig>& slot() {
  static std::unique_ptr<AppConfig> s;
  return s;
}

}  // namespace

AppConfig build_context() {
  AppConfig c;
  c.product_name = "Talvex Desktop POS";
  c.version = "0.1.25";
  c.identifier = "com.talvex.desktoppos";
  c.package_name = "talvex-desktop-pos";
  c.package_description = "Offline-first desktop POS shell for Talvex";

  c.window.label = "main";
  c.window.page = "index.html";
  // Copied from the product name, which therefore has to be set first.
  c.window.title = c.product_name;
  c.window.width = 1460;
  c.window.height = 920;
  c.window.min_width = 1180;
  c.window.min_height = 760;
  c.window.maximized = true;
  c.window.decorations = false;
  // Chromium reads the features to disable as one comma-separated list, and --kiosk-printing makes
  // it print without the preview dialog.
  c.window.browser_arguments = "--disable-features=msWebOOUI,msPdfOOUI --kiosk-printing";

  // Our scheme stands where the original names its custom-protocol, asset and
  // IPC origins; the bridge itself does not travel over the network.
  c.content_security_policy =
      "default-src 'self' talvex:; "
      "connect-src talvex: https: http:; "
      "img-src 'self' talvex: data: blob: https: http:; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; "
      "frame-src 'self' data: blob: https: http:; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "form-action 'none'";

  c.sql_preload = {"sqlite:desktop-pos.db"};
  c.updater.endpoints = {TALVEX_UPDATE_ENDPOINT};
  c.updater.pubkey = TALVEX_UPDATE_PUBKEY;
  c.updater.windows_install_mode = "passive";
  c.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.permissions = permission_list();
  return c;
}

// Builds the configuration only when none was installed before the first call. The once_flag does
// not cover install_app_config, so an install has to finish before other threads call here.
const AppConfig& app_config() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!slot()) slot() = std::make_unique<AppConfig>(build_context());
  });
  return *slot();
}

// Destroys the configuration held before, and with it whatever earlier app_config references
// pointed to.
void install_app_config(AppConfig config) { slot() = std::make_unique<AppConfig>(std::move(config)); }

// Matches the whole text, case included: "plugin:sql|load" is found, "plugin:sql" is not. The
// comparator views both sides as string_view, so no temporary string is built.
bool is_permitted(const AppConfig& config, std::string_view command) {
  return std::binary_search(config.permissions.begin(), config.permissions.end(), command,
                            [](const auto& a, const auto& b) { return std::string_view(a) < std::string_view(b); });
}

}  // namespace talvex

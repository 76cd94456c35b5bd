#pragma once
#include "bridge/router.h"

namespace talvex {

class MainWindow;

// "window" and "event" families: the page's window controls and the resized event.
void register_window_plugins(Router& router, MainWindow* window);

// The name under which the page listens for window resizes.
inline constexpr const char* kWindowResizedEvent = "talvex://resize";

}  // namespace talvex

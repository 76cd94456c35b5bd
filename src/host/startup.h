#pragma once

namespace talvex {

// Starts the desktop program and runs its event loop; returns the exit code.
int run_desktop_app(int argc, char** argv);

}  // namespace talvex

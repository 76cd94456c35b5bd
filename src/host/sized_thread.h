#pragma once
#include <cstddef>
#include <string>

namespace talvex {

// Runs body(arg) on a new named thread with a stack of its own size and waits
// for it to end. False, with the system's reason, when the thread cannot be
// created. Needs no Qt.
bool run_on_sized_thread(std::size_t stack_bytes, const char* name, void (*body)(void*), void* arg,
                         std::string& error);

}  // namespace talvex

#pragma once
#include <string_view>

#include "bridge/invocation.h"

namespace talvex {

// Dispatches one invocation of an own command. Runs on the caller's thread
// and never waits for a command body: `desktop_status` is answered at once,
// the others are started on the worker pool. Returns false (not handled)
// when no own command has this name; the invocation is then left untouched.
bool handle_invoke(Invocation& invocation);

// The entry through which the bridge hands each page invocation to the
// dispatcher; passes it on unchanged.
inline bool invoke_handler_call_once(Invocation& invocation) { return handle_invoke(invocation); }

// True for the commands that read their arguments' JSON text themselves
// (Invocation::args_text): the master-data writes, whose records are stored
// from the text as it came.
bool reads_args_text(std::string_view name);

// Waits until every started command task has replied (tests, orderly exit);
// with a limit, gives up after that many milliseconds per pool.
void wait_for_command_tasks(int timeout_ms = -1);

}  // namespace talvex

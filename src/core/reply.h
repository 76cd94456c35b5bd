#pragma once
#include <string>
#include <utility>

#include "core/json.h"

namespace talvex {

// The reply of every own command: one JSON value, or one English error text.
struct CommandReply {
  bool ok = true;
  Json value;         // null when there is nothing to return
  std::string error;  // set when !ok

  static CommandReply success(Json v = nullptr) { return {true, std::move(v), {}}; }
  static CommandReply failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

// Thrown by a command's argument reader: the bridge turns it into its
// bad-argument rejection and the body never runs.
struct ArgumentError {
  std::string message;
};

}  // namespace talvex

#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace talvex {

// A top-level array member of a reply object, as offsets into the reply's
// text: a large reply then goes out in parts that are each whole JSON values.
struct ReplyArray {
  std::string key;                  // the member's name as JSON text, quotes included
  std::size_t open = 0;             // offset of its '['
  std::size_t close = 0;            // offset of its ']'
  std::vector<std::size_t> commas;  // offsets of the commas between its elements
};

// The reply of every own command: one JSON value, or one English error text.
struct CommandReply {
  bool ok = true;
  Json value;         // null when there is nothing to return
  std::string error;  // set when !ok
  // A reply already written as JSON text; large replies skip building a tree.
  std::string raw_json;
  // Where raw_json's large arrays are, when the command wrote them.
  std::vector<ReplyArray> arrays;

  static CommandReply success(Json v = nullptr) { return {true, std::move(v), {}, {}, {}}; }
  static CommandReply failure(std::string e) { return {false, nullptr, std::move(e), {}, {}}; }
  static CommandReply success_text(std::string json_text) { return {true, nullptr, {}, std::move(json_text), {}}; }

  // The success value as a tree, whichever form it was given in.
  Json json() const { return raw_json.empty() ? value : Json::parse(raw_json); }
};

// Thrown by a command's argument reader: the bridge turns it into its
// bad-argument rejection and the body never runs.
struct ArgumentError {
  std::string message;
};

}  // namespace talvex

#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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

// Where a command may send its reply's text ahead in parts while it still
// reads the rest, so the page reads the first while the next is written. The
// parts, in order, are the reply's text: each is a run of a top-level array's
// elements (`into` names the array, as JSON text; `lead`: the run starts with
// the comma after the run before it) or, with `into` empty, other text.
struct ReplyPartSink {
  std::size_t part = 0;  // about this many bytes each
  std::function<void(std::string bytes, const std::string& into, bool lead)> put;

  // Other text, in parts of about `part` bytes, never cut inside a UTF-8 sequence.
  void put_text(std::string_view text) const;
};

// Cuts of text[from, to) into runs of about `part` bytes, never inside a UTF-8 sequence.
void cut_between_characters(std::string_view text, std::size_t from, std::size_t to, std::size_t part,
                            std::vector<std::size_t>& cuts);

// The reply of every own command: one JSON value, or one English error text.
struct CommandReply {
  bool ok = true;
  Json value;         // null when there is nothing to return
  std::string error;  // set when !ok
  // A reply already written as JSON text; large replies skip building a tree.
  std::string raw_json;
  // Where raw_json's large arrays are, when the command wrote them.
  std::vector<ReplyArray> arrays;
  // Every byte of the text already went to the page through a ReplyPartSink.
  bool streamed = false;

  static CommandReply success(Json v = nullptr) { return {true, std::move(v), {}, {}, {}, false}; }
  static CommandReply failure(std::string e) { return {false, nullptr, std::move(e), {}, {}, false}; }
  static CommandReply success_text(std::string json_text) {
    return {true, nullptr, {}, std::move(json_text), {}, false};
  }
  static CommandReply success_streamed() { return {true, nullptr, {}, {}, {}, true}; }

  // The success value as a tree, whichever form it was given in.
  Json json() const { return raw_json.empty() ? value : Json::parse(raw_json); }
};

// Thrown by a command's argument reader: the bridge turns it into its
// bad-argument rejection and the body never runs.
struct ArgumentError {
  std::string message;
};

}  // namespace talvex

#pragma once
// Master records taken straight from a request's JSON text. A record whose
// text is already the stored form (compact, strings and numbers as the JSON
// writer spells them), or becomes it by putting object members in ascending
// key order, is stored as that text: it is never built into a tree and
// written out again. Anything else is read by the full JSON reader.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/text_feed.h"

namespace talvex::master {

// One record of a request's list: its stored text with its id, or, when its
// text was not one the stored form could be had from, the value read from it.
struct RecordItem {
  std::int64_t id = 0;
  std::string_view text;
  const Json* value = nullptr;
};
using RecordItems = std::vector<RecordItem>;

// Every element of a record list given as a tree.
RecordItems record_items(const Json& list);

// Turns the JSON value in [begin, end) into its stored form in place by
// ordering the members of its objects; the text keeps its length and always
// stays the same JSON value. True when it now is the stored form. `id`
// receives the top-level member "id" when it is an integer from 1 to 2^63-1.
bool to_stored_form(char* begin, char* end, std::optional<std::int64_t>* id = nullptr);

// A command's arguments ({"request": {...}}) split into the request without
// its record lists (those keys hold empty arrays, for the request's reader)
// and the lists' records. None when the text is not that simple shape (the
// full reader then decides, with its own messages).
struct ScannedRequest {
  Json request = Json::object();
  std::vector<std::pair<std::string, RecordItems>> lists;
  std::deque<Json> values;  // records read by the full reader; items point here

  const RecordItems& list(std::string_view key) const;
};

// Hears of the request's records while the scan goes on, so that they can be
// stored while the rest of the text is read: the scope once its text value is
// read, and each record of a list once it is read (the same item the list
// gets). A scan that then gives none calls abandon() before the records it
// read whole are freed: nothing handed over may be used after it returns.
struct RecordSink {
  virtual ~RecordSink() = default;
  virtual void scope(const std::string& scope) = 0;
  virtual void record(std::string_view list_key, const RecordItem& item) = 0;
  virtual void abandon() = 0;
};

// `args` must outlive the result: stored-form records point into it. Text
// still arriving is read as it comes; the result is the same as for the
// whole text (none when the text failed to arrive).
std::optional<ScannedRequest> scan_request_text(TextFeed& args, std::initializer_list<std::string_view> list_keys,
                                                RecordSink* sink = nullptr);

}  // namespace talvex::master

/*
 * Turns the JSON requests of the master commands into typed structs, and typed results back into
 * JSON. Each struct reader hands read_struct a table of keys and callbacks; a callback checks one
 * value and stores it in a local struct, which is returned once the whole table has been served.
 * Nested checkpoints and cursors take the same path, so they too may come as objects or arrays. A
 * refusal leaves as ReadError and the half-filled struct goes with it. Record lists stay behind as
 * pointers into the input value, while ids, strings, settings and permissions are copied out.
 */
#include "master/master_types.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

namespace talvex::master {
namespace {

// How a refused value is described in a reader message.
std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The replace handler matters here: with the default one, dump throws its own exception on
    // invalid UTF-8, and the caller would get that instead of a ReadError.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Being noreturn lets the typed readers end on this call without a return value.
[[noreturn]] void invalid_type(const Json& v, const std::string& expected) {
  throw ReadError("invalid type: " + unexpected(v) + ", expected " + expected);
}

constexpr const char* kInteger = "a signed 64-bit integer";

std::int64_t read_int(const Json& v) {
  // Unsigned must be tested first, because is_number_integer is true for unsigned numbers as well.
  // 9223372036854775807 passes; 9223372036854775808 is one past the signed maximum and is refused
  // as an invalid value rather than wrapping to a negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ReadError("invalid value: integer `" + v.dump() + "`, expected " + kInteger);
    }
    return static_cast<std::int64_t>(u);
  }
  // Reached by signed integers, which always fit. A floating point number is refused even when it
  // is whole, such as 1.0.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  invalid_type(v, kInteger);
}

std::string read_string(const Json& v) {
  if (!v.is_string()) invalid_type(v, "a string");
  return v.get<std::string>();
}

bool read_bool(const Json& v) {
  if (!v.is_boolean()) invalid_type(v, "a boolean");
  return v.get<bool>();
}

// Checks only that the value is an array; its elements are not looked at here. An empty array
// passes, which is also what scan_request_text leaves under each list key it has taken the records
// from.
const Json* read_records(const Json& v) {
  if (!v.is_array()) invalid_type(v, "a sequence");
  return &v;
}

std::vector<std::int64_t> read_ids(const Json& v) {
  if (!v.is_array()) invalid_type(v, "a sequence");
  std::vector<std::int64_t> ids;
  ids.reserve(v.size());
  // One bad element refuses the whole list. Duplicates, zero and negative ids are kept as given.
  for (const auto& e : v) ids.push_back(read_int(e));
  return ids;
}

std::optional<std::string> read_optional_string(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return read_string(v);
}

// Null becomes none, so the caller can't tell it from an absent key; any other value is copied
// whatever its type.
std::optional<Json> read_optional_value(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v;
}

// One row of a reader's table. The callbacks capture the reader's local struct by reference, so a
// row must not outlive that reader's call.
struct Field {
  const char* key;
  bool required;
  std::function<void(const Json&)> read;
};

// Object form: members in ascending key order, unknown keys skipped, then the
// first absent required key in field order. Array form: values in field order.
void read_struct(const Json& value, const std::string& name, std::vector<Field> fields) {
  if (value.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    // Every known member is read before absent ones are looked for, so a bad value is reported
    // ahead of a missing key: {"storeCursor": "x"} given as a checkpoint fails on the string, not
    // on the absent globalCursor.
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (it.key() == fields[i].key) {
          fields[i].read(it.value());
          seen[i] = true;
          break;
        }
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) throw ReadError(std::string("missing field `") + fields[i].key + "`");
    }
    return;
  }
  if (value.is_array()) {
    // Position alone decides the field here, so `required` plays no part: an optional field still
    // needs its place, filled with null for none. A checkpoint given as [7] reads 7 as
    // globalCursor, then fails with "invalid length 1, expected struct MasterCheckpoint with 2
    // elements".
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= value.size()) {
        throw ReadError("invalid length " + std::to_string(value.size()) + ", expected " + name + " with " +
                        std::to_string(fields.size()) + " elements");
      }
      fields[i].read(value[i]);
    }
    // Tested after the reads, so a wrong type among the expected elements is reported before the
    // surplus.
    if (value.size() > fields.size()) {
      throw ReadError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return;
  }
  invalid_type(value, name);
}

}  // namespace

MasterCheckpoint read_master_checkpoint(const Json& value) {
  MasterCheckpoint c;
  read_struct(value, "struct MasterCheckpoint",
              {{"globalCursor", true, [&](const Json& x) { c.global_cursor = read_int(x); }},
               {"storeCursor", true, [&](const Json& x) { c.store_cursor = read_int(x); }}});
  return c;
}

MasterBootstrapAfter read_master_bootstrap_after(const Json& value) {
  MasterBootstrapAfter a;
  read_struct(value, "struct MasterBootstrapAfter",
              {{"customers", true, [&](const Json& x) { a.customers = read_int(x); }},
               {"doctors", true, [&](const Json& x) { a.doctors = read_int(x); }},
               {"catalog", true, [&](const Json& x) { a.catalog = read_int(x); }}});
  return a;
}

// expectedToken is the one key that may be absent or null; both leave expected_token empty.
// Settings and permissions must be present but may hold anything, null included.
SaveMasterBootstrapPageRequest read_save_master_bootstrap_page_request(const Json& value) {
  SaveMasterBootstrapPageRequest r;
  read_struct(value, "struct SaveMasterBootstrapPageRequest",
              {{"scope", true, [&](const Json& x) { r.scope = read_string(x); }},
               {"expectedToken", false, [&](const Json& x) { r.expected_token = read_optional_string(x); }},
               {"expectedAfter", true, [&](const Json& x) { r.expected_after = read_master_bootstrap_after(x); }},
               {"bootstrapToken", true, [&](const Json& x) { r.bootstrap_token = read_string(x); }},
               {"nextAfter", true, [&](const Json& x) { r.next_after = read_master_bootstrap_after(x); }},
               {"customers", true, [&](const Json& x) { r.customers = read_records(x); }},
               {"doctors", true, [&](const Json& x) { r.doctors = read_records(x); }},
               {"catalog", true, [&](const Json& x) { r.catalog = read_records(x); }},
               {"checkpoint", true, [&](const Json& x) { r.checkpoint = read_master_checkpoint(x); }},
               {"complete", true, [&](const Json& x) { r.complete = read_bool(x); }},
               {"loadedAt", true, [&](const Json& x) { r.loaded_at = read_string(x); }},
               {"settings", true, [&](const Json& x) { r.settings = x; }},
               {"permissions", true, [&](const Json& x) { r.permissions = x; }}});
  return r;
}

// Settings and permissions may be left out of the object form, but the array form needs all 12
// elements, with null in those two places for none.
ApplyMasterDeltaRequest read_apply_master_delta_request(const Json& value) {
  ApplyMasterDeltaRequest r;
  read_struct(value, "struct ApplyMasterDeltaRequest",
              {{"scope", true, [&](const Json& x) { r.scope = read_string(x); }},
               {"expectedCheckpoint", true, [&](const Json& x) { r.expected_checkpoint = read_master_checkpoint(x); }},
               {"customers", true, [&](const Json& x) { r.customers = read_records(x); }},
               {"doctors", true, [&](const Json& x) { r.doctors = read_records(x); }},
               {"catalog", true, [&](const Json& x) { r.catalog = read_records(x); }},
               {"deleteCustomers", true, [&](const Json& x) { r.delete_customers = read_ids(x); }},
               {"deleteDoctors", true, [&](const Json& x) { r.delete_doctors = read_ids(x); }},
               {"deleteCatalog", true, [&](const Json& x) { r.delete_catalog = read_ids(x); }},
               {"checkpoint", true, [&](const Json& x) { r.checkpoint = read_master_checkpoint(x); }},
               {"loadedAt", true, [&](const Json& x) { r.loaded_at = read_string(x); }},
               {"settings", false, [&](const Json& x) { r.settings = read_optional_value(x); }},
               {"permissions", false, [&](const Json& x) { r.permissions = read_optional_value(x); }}});
  return r;
}

// Unlike in a delta, null settings or permissions are stored here as a JSON null, and leaving out
// the key is refused.
ReplaceMasterCacheRequest read_replace_master_cache_request(const Json& value) {
  ReplaceMasterCacheRequest r;
  read_struct(value, "struct ReplaceMasterCacheRequest",
              {{"scope", true, [&](const Json& x) { r.scope = read_string(x); }},
               {"customers", true, [&](const Json& x) { r.customers = read_records(x); }},
               {"doctors", true, [&](const Json& x) { r.doctors = read_records(x); }},
               {"catalog", true, [&](const Json& x) { r.catalog = read_records(x); }},
               {"checkpoint", true, [&](const Json& x) { r.checkpoint = read_master_checkpoint(x); }},
               {"loadedAt", true, [&](const Json& x) { r.loaded_at = read_string(x); }},
               {"settings", true, [&](const Json& x) { r.settings = x; }},
               {"permissions", true, [&](const Json& x) { r.permissions = x; }}});
  return r;
}

UpsertMasterProfilesRequest read_upsert_master_profiles_request(const Json& value) {
  UpsertMasterProfilesRequest r;
  read_struct(value, "struct UpsertMasterProfilesRequest",
              {{"scope", true, [&](const Json& x) { r.scope = read_string(x); }},
               {"customers", true, [&](const Json& x) { r.customers = read_records(x); }},
               {"doctors", true, [&](const Json& x) { r.doctors = read_records(x); }}});
  return r;
}

Json write_master_checkpoint(const MasterCheckpoint& c) {
  // A braced list whose elements are all pairs starting with a string builds a JSON object, not an
  // array of arrays.
  return Json{{"globalCursor", c.global_cursor}, {"storeCursor", c.store_cursor}};
}

// Uses the keys read_master_bootstrap_after expects, so the output can be read back as a cursor.
Json write_master_bootstrap_after(const MasterBootstrapAfter& a) {
  return Json{{"customers", a.customers}, {"doctors", a.doctors}, {"catalog", a.catalog}};
}

// Takes the stage by value so that strings and JSON trees can be moved into the result; a caller
// that passes an rvalue avoids copying them.
Json write_master_bootstrap_stage(MasterBootstrapStage s) {
  Json out = Json::object();
  out["bootstrapToken"] = std::move(s.bootstrap_token);
  out["nextAfter"] = write_master_bootstrap_after(s.next_after);
  out["checkpoint"] = write_master_checkpoint(s.checkpoint);
  out["complete"] = s.complete;
  out["loadedAt"] = std::move(s.loaded_at);
  out["settings"] = std::move(s.settings);
  out["permissions"] = std::move(s.permissions);
  return out;
}

// The three lists start out as empty arrays in the struct, so a snapshot nobody filled writes []
// for them, while unset settings and permissions write null.
Json write_master_cache_snapshot(MasterCacheSnapshot s) {
  Json out = Json::object();
  out["customers"] = std::move(s.customers);
  out["doctors"] = std::move(s.doctors);
  out["catalog"] = std::move(s.catalog);
  out["checkpoint"] = write_master_checkpoint(s.checkpoint);
  out["loadedAt"] = std::move(s.loaded_at);
  out["settings"] = std::move(s.settings);
  out["permissions"] = std::move(s.permissions);
  return out;
}

}  // namespace talvex::master

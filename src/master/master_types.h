#pragma once
// Requests and results of the master-data commands. Readers accept a request
// as an object (keys in any order, unknown keys skipped) or as an array in
// field order, and throw ReadError with the reader's message on refusal.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/reply.h"

namespace talvex::master {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MasterCheckpoint {
  std::int64_t global_cursor = 0;
  std::int64_t store_cursor = 0;
};

struct MasterBootstrapAfter {
  std::int64_t customers = 0;
  std::int64_t doctors = 0;
  std::int64_t catalog = 0;
};

struct SaveMasterBootstrapPageRequest {
  std::string scope;
  std::optional<std::string> expected_token;
  MasterBootstrapAfter expected_after;
  std::string bootstrap_token;
  MasterBootstrapAfter next_after;
  // Record lists point into the request value they were read from.
  const Json* customers = nullptr;
  const Json* doctors = nullptr;
  const Json* catalog = nullptr;
  MasterCheckpoint checkpoint;
  bool complete = false;
  std::string loaded_at;
  Json settings;
  Json permissions;
};

struct ApplyMasterDeltaRequest {
  std::string scope;
  MasterCheckpoint expected_checkpoint;
  const Json* customers = nullptr;
  const Json* doctors = nullptr;
  const Json* catalog = nullptr;
  std::vector<std::int64_t> delete_customers;
  std::vector<std::int64_t> delete_doctors;
  std::vector<std::int64_t> delete_catalog;
  MasterCheckpoint checkpoint;
  std::string loaded_at;
  std::optional<Json> settings;  // null counts as none
  std::optional<Json> permissions;
};

struct ReplaceMasterCacheRequest {
  std::string scope;
  const Json* customers = nullptr;
  const Json* doctors = nullptr;
  const Json* catalog = nullptr;
  MasterCheckpoint checkpoint;
  std::string loaded_at;
  Json settings;
  Json permissions;
};

struct UpsertMasterProfilesRequest {
  std::string scope;
  const Json* customers = nullptr;
  const Json* doctors = nullptr;
};

struct MasterBootstrapStage {
  std::string bootstrap_token;
  MasterBootstrapAfter next_after;
  MasterCheckpoint checkpoint;
  bool complete = false;
  std::string loaded_at;
  Json settings;
  Json permissions;
};

struct MasterCacheSnapshot {
  Json customers = Json::array();
  Json doctors = Json::array();
  Json catalog = Json::array();
  MasterCheckpoint checkpoint;
  std::string loaded_at;
  Json settings;
  Json permissions;
};

// The value must outlive the request read from it (record lists point into it).
MasterCheckpoint read_master_checkpoint(const Json& value);
MasterBootstrapAfter read_master_bootstrap_after(const Json& value);
SaveMasterBootstrapPageRequest read_save_master_bootstrap_page_request(const Json& value);
ApplyMasterDeltaRequest read_apply_master_delta_request(const Json& value);
ReplaceMasterCacheRequest read_replace_master_cache_request(const Json& value);
UpsertMasterProfilesRequest read_upsert_master_profiles_request(const Json& value);

Json write_master_checkpoint(const MasterCheckpoint& c);
Json write_master_bootstrap_after(const MasterBootstrapAfter& a);
Json write_master_bootstrap_stage(MasterBootstrapStage s);
Json write_master_cache_snapshot(MasterCacheSnapshot s);

// A reader's refusal reaches the page as the bridge's argument error.
template <class Reader>
auto read_request(Reader reader, const Json& request) {
  try {
    return reader(request);
  } catch (const ReadError& e) {
    throw ArgumentError{e.what()};
  }
}

}  // namespace talvex::master

// Writing commands on the live cache: a delta under the checkpoint check,
// profile upserts, and a full replacement that keeps local profiles.
#include <optional>

#include "master/cache_db.h"
#include "master/master_commands.h"

namespace talvex::master {
namespace {

// Gives nothing when the scope has no row, which lets apply_delta tell a scope that was never
// bootstrapped from one whose cursors stand at zero.
std::optional<MasterCheckpoint> read_stored_checkpoint(db::Connection& c, const std::string& scope) {
  try {
    db::Statement s = c.prepare("SELECT global_cursor, store_cursor FROM master_checkpoints WHERE scope = ? LIMIT 1");
    s.bind_text(1, scope);
    if (!s.step()) return std::nullopt;
    return MasterCheckpoint{s.column_int64(0), s.column_int64(1)};
  } catch (const db::Error& e) {
    throw Failure(std::string("Unable to verify the master-data checkpoint: ") + e.what());
  }
}

// The sentence comes without closing punctuation, because the database's own message is joined to
// it after a colon.
void commit(db::Transaction& tx, const char* sentence) {
  try {
    tx.commit();
  } catch (const db::Error& e) {
    throw Failure(std::string(sentence) + ": " + e.what());
  }
}

// The record lists come as arguments beside the request because the two entry points get them from
// different places: one builds them from the parsed request, the other takes them from the text
// scan. All the writes share one transaction, so a throw at any step before the commit leaves the
// stored cache as it was.
CommandReply apply_delta(const ApplyMasterDeltaRequest& r, const RecordItems& customers, const RecordItems& doctors,
                         const RecordItems& catalog) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c, Durability::ServerHasIt);
    // Read after the write transaction has begun, so that no other writer can move the checkpoint
    // between this check and the commit.
    const auto stored = read_stored_checkpoint(c, r.scope);
    if (!stored) throw Failure("The scoped master-data checkpoint is missing. Bootstrap is required.");
    // Both cursors must be equal to what the sender expects; being further on is not enough. With
    // 10 and 4 stored, an expected 10 and 3 is turned down, since the delta was worked out from
    // another state.
    if (stored->global_cursor != r.expected_checkpoint.global_cursor ||
        stored->store_cursor != r.expected_checkpoint.store_cursor) {
      throw Failure("The scoped master-data checkpoint changed during sync. Retry required.");
    }
    upsert_master_records(c, RecordTable::Customers, r.scope, customers);
    upsert_master_records(c, RecordTable::Doctors, r.scope, doctors);
    upsert_master_records(c, RecordTable::Products, r.scope, catalog);
    // Deletions follow the upserts, so for a record named in both lists of one delta the deletion
    // is applied last.
    delete_master_records(c, RecordTable::Customers, r.scope, r.delete_customers);
    delete_master_records(c, RecordTable::Doctors, r.scope, r.delete_doctors);
    delete_master_records(c, RecordTable::Products, r.scope, r.delete_catalog);
    // The new checkpoint is saved in the same transaction as the records it covers. Saved apart, a
    // failure between the two could leave cursors that claim rows the cache never got. The next
    // delta has to expect exactly these cursors.
    save_master_checkpoint(c, r.scope, r.checkpoint, r.loaded_at);
    // One without the other is an error, and the throw also drops the record changes above, which
    // are not committed yet. With both absent, the stored context is left alone.
    if (r.settings.has_value() != r.permissions.has_value()) {
      throw Failure("Incremental settings and permissions must be supplied together.");
    }
    if (r.settings) save_master_context(c, r.scope, *r.settings, *r.permissions);
    commit(tx, "Unable to commit incremental master data");
    return nullptr;
  });
}

// Neither reads nor moves the checkpoint and deletes nothing, so it can run between two deltas
// without making the next one fail its check. It is also the one write here that begins with the
// default durability.
CommandReply upsert_profiles(const UpsertMasterProfilesRequest& r, const RecordItems& customers,
                             const RecordItems& doctors) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c);
    upsert_master_records(c, RecordTable::Customers, r.scope, customers);
    upsert_master_records(c, RecordTable::Doctors, r.scope, doctors);
    commit(tx, "Unable to commit local master profiles");
    return nullptr;
  });
}

CommandReply replace_cache(const ReplaceMasterCacheRequest& r, const RecordItems& customers, const RecordItems& doctors,
                           const RecordItems& catalog) {
  return run_command([&]() -> Json {
    db::Connection c = open_master_cache();
    db::Transaction tx = begin_write(c, Durability::ServerHasIt);
    // The old rows go first, so that records absent from the new lists do not linger. Deletion and
    // refill share a transaction, so a failed refill brings the old rows back.
    delete_live_records(c, RecordTable::Customers, r.scope);
    delete_live_records(c, RecordTable::Doctors, r.scope);
    delete_live_records(c, RecordTable::Products, r.scope);
    upsert_master_records(c, RecordTable::Customers, r.scope, customers);
    upsert_master_records(c, RecordTable::Doctors, r.scope, doctors);
    upsert_master_records(c, RecordTable::Products, r.scope, catalog);
    // No expected checkpoint is compared here: a replacement does not build on the stored state,
    // so it overwrites whatever cursors were there.
    save_master_checkpoint(c, r.scope, r.checkpoint, r.loaded_at);
    save_master_context(c, r.scope, r.settings, r.permissions);
    commit(tx, "Unable to commit the master-data cache");
    return nullptr;
  });
}

}  // namespace

// The request is read before run_command is entered, so a malformed one fails before the cache is
// opened.
CommandReply apply_master_delta(const Json& request) {
  const ApplyMasterDeltaRequest r = read_request(read_apply_master_delta_request, request);
  return apply_delta(r, record_items(*r.customers), record_items(*r.doctors), record_items(*r.catalog));
}

CommandReply upsert_master_profiles(const Json& request) {
  const UpsertMasterProfilesRequest r = read_request(read_upsert_master_profiles_request, request);
  return upsert_profiles(r, record_items(*r.customers), record_items(*r.doctors));
}

CommandReply replace_master_cache(const Json& request) {
  const ReplaceMasterCacheRequest r = read_request(read_replace_master_cache_request, request);
  return replace_cache(r, record_items(*r.customers), record_items(*r.doctors), record_items(*r.catalog));
}

// An empty result means the scan could not take the text; nothing has been written by then. The
// scan result stays in this function until apply_delta returns, because the record lists are taken
// from it.
std::optional<CommandReply> apply_master_delta_text(TextFeed& args) {
  auto scanned = scan_request_text(args, {"customers", "doctors", "catalog"});
  if (!scanned) return std::nullopt;
  const ApplyMasterDeltaRequest r = read_request(read_apply_master_delta_request, scanned->request);
  return apply_delta(r, scanned->list("customers"), scanned->list("doctors"), scanned->list("catalog"));
}

// Names two lists only, as upsert_profiles writes no products.
std::optional<CommandReply> upsert_master_profiles_text(TextFeed& args) {
  auto scanned = scan_request_text(args, {"customers", "doctors"});
  if (!scanned) return std::nullopt;
  const UpsertMasterProfilesRequest r = read_request(read_upsert_master_profiles_request, scanned->request);
  return upsert_profiles(r, scanned->list("customers"), scanned->list("doctors"));
}

// The scan finishes before replace_cache starts, so a text that breaks off halfway never gets as
// far as deleting the live rows.
std::optional<CommandReply> replace_master_cache_text(TextFeed& args) {
  auto scanned = scan_request_text(args, {"customers", "doctors", "catalog"});
  if (!scanned) return std::nullopt;
  const ReplaceMasterCacheRequest r = read_request(read_replace_master_cache_request, scanned->request);
  return replace_cache(r, scanned->list("customers"), scanned->list("doctors"), scanned->list("catalog"));
}

}  // namespace talvex::master

/*
 * Checks how request JSON is turned into typed requests and which error text a bad one gives. Most
 * tests call a reader directly on small inputs and compare the message of the ReadError it throws,
 * without a database. The last sends a bad request through the bridge and waits for the
 * asynchronous reply, to show that the same message reaches the caller and the command never runs.
 * The exact wording counts, since the tests compare whole strings.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "bridge/dispatcher.h"
#include "master/master_types.h"
#include "master_fixture.h"

namespace talvex::master {
namespace {

struct ReaderCase {
  const char* input;
  const char* error;  // nullptr: accepted
};

// Returns the message of a refusal and an empty string when the reader accepts. Only ReadError is
// caught, so an exception of another type fails the test instead of passing for a refusal.
std::string reader_error(const std::function<void(const Json&)>& reader, const char* input) {
  try {
    reader(Json::parse(input));
  } catch (const ReadError& e) {
    return e.what();
  }
  return "";
}

TEST(MasterReaders, CheckpointIntegerRulesAndBothForms) {
  // An object may have its keys in any order and unknown ones are ignored; an array must have
  // exactly two elements. The range is that of a signed 64-bit integer: 9223372036854775807 passes
  // and one more is refused. A number written as 12.0 or 1e3 is refused although its value is
  // whole.
  const ReaderCase cases[] = {
      {R"({"globalCursor":9223372036854775807,"storeCursor":-5})", nullptr},
      {R"({"storeCursor":2,"zzz":{"x":[1.5]},"globalCursor":1,"aaa":"ignored"})", nullptr},
      {R"([41,7])", nullptr},
      {R"({"globalCursor":9223372036854775808,"storeCursor":1})",
       "invalid value: integer `9223372036854775808`, expected a signed 64-bit integer"},
      {R"({"globalCursor":-9223372036854775808,"storeCursor":1})", nullptr},
      {R"({"globalCursor":12.0,"storeCursor":1})",
       "invalid type: floating point `12.0`, expected a signed 64-bit integer"},
      {R"({"globalCursor":1e3,"storeCursor":1})",
       "invalid type: floating point `1000.0`, expected a signed 64-bit integer"},
      {R"({"globalCursor":"1","storeCursor":1})", "invalid type: string \"1\", expected a signed 64-bit integer"},
      {R"({"globalCursor":null,"storeCursor":1})", "invalid type: null, expected a signed 64-bit integer"},
      {R"({"storeCursor":1})", "missing field `globalCursor`"},
      {R"({})", "missing field `globalCursor`"},
      {R"([41])", "invalid length 1, expected struct MasterCheckpoint with 2 elements"},
      {R"([41,7,0])", "invalid length 3, expected fewer elements in array"},
      {R"("41,7")", "invalid type: string \"41,7\", expected struct MasterCheckpoint"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader_error([](const Json& v) { read_master_checkpoint(v); }, c.input), c.error ? c.error : "")
        << c.input;
  }
  // In the array form position decides: global cursor first, then store cursor.
  const auto cp = read_master_checkpoint(Json::parse("[41,7]"));
  EXPECT_EQ(cp.global_cursor, 41);
  EXPECT_EQ(cp.store_cursor, 7);
  EXPECT_EQ(read_master_checkpoint(Json::parse(R"({"globalCursor":9223372036854775807,"storeCursor":0})"))
                .global_cursor,
            INT64_MAX);
}

// Starts from a valid page, sets the changes and then removes keys. Setting a key to null and
// removing it are separate cases, because the readers treat them differently for some fields.
Json page_with(std::initializer_list<std::pair<const char*, Json>> changes,
               std::initializer_list<const char*> removed = {}) {
  Json p = testing::MasterFixture::page();
  for (auto& [k, v] : changes) p[k] = v;
  for (const char* k : removed) p.erase(k);
  return p;
}

TEST(MasterReaders, SaveBootstrapPageRequest) {
  struct Case {
    Json request;
    const char* error;
  };
  // The token may be null or missing, but settings must be present even if null. With scope and
  // expectedAfter both gone, the error names scope. Nested structs follow the same rules: two
  // elements for three fields, or an object without catalog, are refused.
  const Case cases[] = {
      {page_with({}, {"expectedToken"}), nullptr},
      {page_with({{"expectedToken", nullptr}}), nullptr},
      {page_with({{"settings", nullptr}}), nullptr},
      {page_with({}, {"settings"}), "missing field `settings`"},
      {page_with({}, {"scope", "expectedAfter"}), "missing field `scope`"},
      {page_with({{"complete", 1}}), "invalid type: integer `1`, expected a boolean"},
      {page_with({{"customers", Json::object()}}), "invalid type: map, expected a sequence"},
      {page_with({{"expectedToken", 5}}), "invalid type: integer `5`, expected a string"},
      {page_with({{"expectedAfter", Json::array({0, 0})}}),
       "invalid length 2, expected struct MasterBootstrapAfter with 3 elements"},
      {page_with({{"nextAfter", {{"customers", 1}, {"doctors", 2}}}}), "missing field `catalog`"},
  };
  for (const auto& c : cases) {
    // The temporary string from dump() lives until the end of the whole statement, so the pointer
    // stays valid during the call.
    EXPECT_EQ(reader_error([](const Json& v) { read_save_master_bootstrap_page_request(v); }, c.request.dump().c_str()),
              c.error ? c.error : "")
        << c.request.dump();
  }
  // Null means no token for one field and a real value for the other, which is how a bootstrap can
  // install null settings.
  const auto r = read_save_master_bootstrap_page_request(page_with({{"settings", nullptr}}));
  EXPECT_FALSE(r.expected_token.has_value());
  EXPECT_TRUE(r.settings.is_null());
}

TEST(MasterReaders, DeltaSettingsNoneAndDeleteIds) {
  // Mixes both checkpoint forms in one request and leaves out settings and permissions. Delete ids
  // may be negative; the reader only asks that they fit a signed 64-bit integer.
  Json base = Json::parse(R"({"scope":"s","expectedCheckpoint":[1,2],"customers":[],"doctors":[],"catalog":[],
    "deleteCustomers":[1,-2,9223372036854775807],"deleteDoctors":[],"deleteCatalog":[],
    "checkpoint":{"globalCursor":3,"storeCursor":4},"loadedAt":"L"})");
  auto r = read_apply_master_delta_request(base);
  EXPECT_FALSE(r.settings.has_value());
  EXPECT_FALSE(r.permissions.has_value());
  EXPECT_EQ(r.delete_customers, (std::vector<std::int64_t>{1, -2, INT64_MAX}));

  // For a delta, null is the same as leaving the field out, unlike settings in a bootstrap page.
  base["settings"] = nullptr;
  base["permissions"] = nullptr;
  r = read_apply_master_delta_request(base);
  EXPECT_FALSE(r.settings.has_value());
  EXPECT_FALSE(r.permissions.has_value());

  // Settings without permissions get through the reader. That the two belong together is checked
  // later, by apply_master_delta.
  base["settings"] = Json::object();
  r = read_apply_master_delta_request(base);
  ASSERT_TRUE(r.settings.has_value());
  EXPECT_EQ(*r.settings, Json::object());

  // One bad element refuses the whole request, even behind a valid one.
  base["deleteDoctors"] = Json::parse("[1, 2.5]");
  EXPECT_EQ(reader_error([](const Json& v) { read_apply_master_delta_request(v); }, base.dump().c_str()),
            "invalid type: floating point `2.5`, expected a signed 64-bit integer");
}

TEST(MasterReaders, UpsertProfilesArrayForm) {
  auto read = [](const Json& v) { read_upsert_master_profiles_request(v); };
  // Three elements match the three fields. A fourth is refused as too many, while two give an
  // error that names the struct and the count it needs.
  EXPECT_EQ(reader_error(read, R"(["s", [], []])"), "");
  EXPECT_EQ(reader_error(read, R"(["s", [], [], 1])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(reader_error(read, R"(["s", []])"),
            "invalid length 2, expected struct UpsertMasterProfilesRequest with 3 elements");
  EXPECT_EQ(reader_error(read, R"([5, [], []])"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(reader_error([](const Json& v) { read_replace_master_cache_request(v); }, "[]"),
            "invalid length 0, expected struct ReplaceMasterCacheRequest with 8 elements");
}

// A refused request never reaches the body: not even the database is created.
class MasterBridgeReaders : public testing::MasterFixture {};

TEST_F(MasterBridgeReaders, RefusedRequestRejectsThroughTheBridgeBeforeTheBody) {
  struct Reply {
    std::mutex m;
    std::condition_variable cv;
    std::optional<BridgeReply> r;
  };
  // Shared with the callback, so the state outlives this test body if the reply arrives after the
  // wait has timed out.
  auto reply = std::make_shared<Reply>();
  Invocation inv;
  inv.name = "upsert_master_profiles";
  // Customers are given but doctors are missing. Had the command run, it would have created the
  // database and stored a row.
  inv.args = Json{{"request", {{"scope", "s1"}, {"customers", Json::array({rec(1)})}}}};
  inv.resolve = [reply](BridgeReply r) {
    std::lock_guard lock(reply->m);
    reply->r = std::move(r);
    reply->cv.notify_all();
  };
  // True says only that the call was taken on; the refusal itself arrives through resolve.
  ASSERT_TRUE(handle_invoke(inv));
  std::unique_lock lock(reply->m);
  // The predicate covers both a reply that came before the wait began and a wake-up without one.
  // The 20 seconds only keep a lost reply from hanging the run.
  ASSERT_TRUE(reply->cv.wait_for(lock, std::chrono::seconds(20), [&] { return reply->r.has_value(); }));
  EXPECT_FALSE(reply->r->ok);
  // The error travels as a JSON string, so it is parsed before the comparison.
  EXPECT_EQ(Json::parse(reply->r->json),
            "invalid args `request` for command `upsert_master_profiles`: missing field `doctors`");
  EXPECT_FALSE(std::filesystem::exists(database_path()));
}

}  // namespace
}  // namespace talvex::master

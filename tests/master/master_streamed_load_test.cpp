// A cache load through a part sink: the parts, in order, are byte for byte the
// reply the load gives without one; read as the page reads them (each run as
// an array of its own, the other parts together) they are the same value; and
// a bad record after the first parts went still fails the load with its error.
#include <map>

#include "master_fixture.h"

namespace talvex::master {
namespace {

using testing::MasterFixture;

struct Part {
  std::string bytes;
  std::string into;
  bool lead;
};

class MasterStreamedLoad : public MasterFixture {
 protected:
  std::vector<Part> parts;
  ReplyPartSink sink{4096, [this](std::string bytes, const std::string& into, bool lead) {
                       parts.push_back({std::move(bytes), into, lead});
                     }};

  // The catalog and the customers are several parts long, the two doctors are not;
  // the settings hold a long text of multi-byte characters.
  void seed() {
    Json customers = Json::array();
    Json catalog = Json::array();
    for (int id = 1; id <= 400; ++id) customers.push_back(rec(id, "Customer ₹ नमस्ते " + std::to_string(id)));
    for (int id = 1; id <= 2000; ++id) catalog.push_back(rec(id * 3, "Product \"😀\" " + std::to_string(id)));
    Json request = replace_request(customers, Json::array({rec(1, "Doctor"), rec(2, "Doctor 2")}), catalog);
    std::string note;
    for (int i = 0; i < 3000; ++i) note += "₹😀";
    request["settings"] = Json{{"note", note}};
    ok(replace_master_cache(request));
  }

  // What the page makes of the parts.
  Json as_the_page_reads() const {
    std::string frame;
    for (const Part& p : parts)
      if (p.into.empty()) frame += p.bytes;
    Json value = Json::parse(frame);
    for (const Part& p : parts) {
      if (p.into.empty()) continue;
      const std::string key = Json::parse(p.into).get<std::string>();
      for (Json& record : Json::parse("[" + p.bytes.substr(p.lead ? 1 : 0) + "]")) value[key].push_back(record);
    }
    return value;
  }
};

TEST_F(MasterStreamedLoad, PartsInOrderAreTheWholeReplyAndReadBackAsTheSameValue) {
  seed();
  const CommandReply whole = load_master_cache("s1");
  ASSERT_TRUE(whole.ok) << whole.error;
  const CommandReply streamed = load_master_cache("s1", &sink);
  ASSERT_TRUE(streamed.ok) << streamed.error;
  EXPECT_TRUE(streamed.streamed);
  std::string joined;
  std::map<std::string, int> runs;
  for (const Part& p : parts) {
    joined += p.bytes;
    ASSERT_FALSE(p.bytes.empty());
    // Never cut inside a character: no part starts with a continuation byte.
    EXPECT_NE(static_cast<unsigned char>(p.bytes[0]) & 0xC0, 0x80);
    if (p.into.empty()) continue;
    // The first run of an array starts with its first record, each later one with the comma before its first.
    EXPECT_EQ(p.lead, runs[p.into]++ > 0);
    EXPECT_EQ(p.bytes[0] == ',', p.lead);
    EXPECT_LT(p.bytes.size(), 2 * sink.part);
    // Each array's first run is short, so the page starts reading at once.
    if (!p.lead) EXPECT_LT(p.bytes.size(), sink.part / 4) << p.into;
  }
  EXPECT_EQ(joined, whole.raw_json);
  EXPECT_GT(runs["\"catalog\""], 2);
  EXPECT_GT(runs["\"customers\""], 2);
  EXPECT_EQ(runs.count("\"doctors\""), 0u);  // too short for a run: it stays in the other text
  EXPECT_EQ(as_the_page_reads(), whole.json());
}

TEST_F(MasterStreamedLoad, ASmallCacheIsOneReplyAsWithoutASink) {
  ok(replace_master_cache(replace_request(Json::array({rec(1)}), Json::array(), Json::array({rec(5)}))));
  const CommandReply r = load_master_cache("s1", &sink);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.streamed);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(r.raw_json, load_master_cache("s1").raw_json);
  EXPECT_TRUE(load_master_cache("nothing", &sink).value.is_null());
  EXPECT_TRUE(parts.empty());
}

TEST_F(MasterStreamedLoad, ABadRecordAfterTheFirstPartsFailsTheLoadWithItsOwnError) {
  seed();
  // In the catalog's last run, and then among the customers, which come after the whole catalog.
  for (const char* corrupt : {"UPDATE master_products SET payload_json = '{\"id\":' WHERE id = 5997",
                              "UPDATE master_customers SET payload_json = '[1,]' WHERE id = 390"}) {
    exec(corrupt);
    parts.clear();
    const std::string expected = err(load_master_cache("s1"));
    EXPECT_EQ(expected.rfind("Cached master data is invalid: ", 0), 0u) << expected;
    EXPECT_EQ(err(load_master_cache("s1", &sink)), expected) << corrupt;
    EXPECT_FALSE(parts.empty()) << "the parts before the bad record went ahead";
    // The bad record's run never goes: it is checked before it leaves.
    for (const Part& p : parts) {
      EXPECT_EQ(p.bytes.find("{\"id\":,"), std::string::npos);
      EXPECT_EQ(p.bytes.find("[1,]"), std::string::npos);
    }
    exec("UPDATE master_products SET payload_json = '{\"id\":5997,\"name\":\"x\"}' WHERE id = 5997");
  }
}

}  // namespace
}  // namespace talvex::master

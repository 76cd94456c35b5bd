// Records stored from the request's own text: the stored form is what the
// JSON writer would have written, whether the text came in that form, in
// another member order, or in any other spelling (then the full reader reads
// it); and a command reached with its arguments as text answers and stores
// exactly what it does with its arguments read whole.
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "bridge/dispatcher.h"
#include "bridge/router.h"
#include "config/config.h"
#include "master/record_text.h"
#include "master_fixture.h"

namespace talvex::master::testing {
namespace {

// The stored form of `text` by this path: reordered in place, and whether that is the writer's form.
struct Outcome {
  bool stored;
  std::string text;
  std::optional<std::int64_t> id;
};

Outcome stored(std::string text) {
  std::optional<std::int64_t> id;
  const bool ok = to_stored_form(text.data(), text.data() + text.size(), &id);
  return {ok, text, id};
}

// Whatever the outcome, the text is the same JSON value; when it says stored
// form, the text is exactly what the writer writes.
void expect_sound(const std::string& original) {
  const Outcome o = stored(original);
  const Json before = Json::parse(original);
  const Json after = Json::parse(o.text);
  EXPECT_EQ(before, after) << original;
  if (o.stored) {
    EXPECT_EQ(o.text, before.dump()) << original;
  }
}

TEST(StoredForm, TextAlreadyInTheStoredFormIsKeptByteForByte) {
  for (const char* text : {R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", R"({"id":7,"name":"x"})", R"([])", R"({})",
                           R"("plain")", R"(12.5)", R"(-3)", R"(0)", R"({"price":99.75,"mrp":1e+21})"}) {
    const Outcome o = stored(text);
    // {"price":99.75,"mrp":1e+21} is out of order: it is stored reordered.
    EXPECT_TRUE(o.stored) << text;
    EXPECT_EQ(o.text, Json::parse(text).dump()) << text;
  }
}

TEST(StoredForm, MembersArePutInAscendingKeyOrderAtEveryDepth) {
  const Outcome o = stored(R"({"name":"x","id":12,"batches":[{"qty":3,"b":"B1"},{"z":{"y":1,"x":2},"a":0}]})");
  EXPECT_TRUE(o.stored);
  EXPECT_EQ(o.text, R"({"batches":[{"b":"B1","qty":3},{"a":0,"z":{"x":2,"y":1}}],"id":12,"name":"x"})");
  EXPECT_EQ(o.id, 12);
}

TEST(StoredForm, KeysAreOrderedByTheirBytes) {
  // Upper case before lower case, a prefix before its longer keys, UTF-8 by its bytes.
  const Outcome o = stored(R"({"é":1,"ab":2,"a":3,"B":4,"~":5,"ü":6})");
  EXPECT_TRUE(o.stored);
  EXPECT_EQ(o.text, Json::parse(o.text).dump());
  EXPECT_EQ(o.text, R"({"B":4,"a":3,"ab":2,"~":5,"é":1,"ü":6})");
}

TEST(StoredForm, OtherSpellingsAreLeftToTheFullReader) {
  for (const char* text : {
           R"({"a": 1})",            // white space
           R"({"a":1,"a":2})",       // a key given twice: the later value counts
           R"({"b":1,"a":2,"a":3})",  // the same, out of order
           R"(["\/"])",              // an escape the writer does not use
           R"(["\u0041"])",          // a letter written as an escape
           R"(["\u001F"])",          // upper-case hex
           R"(["\u000a"])",          // has a short escape
           R"(["\ud83d\ude00"])",    // the writer writes UTF-8
           R"([1.0e2])",             // read as 100.0, written so
           R"([1E5])",
           R"([-0])",                // read as 0
           R"([0.000001])",          // written 1e-06
           R"([18446744073709551616])",   // beyond 64 bits: floating point
           R"([-9223372036854775809])",
           R"({"\u0069d":5})",       // a key with an escape
       }) {
    const Outcome o = stored(text);
    EXPECT_FALSE(o.stored) << text;
    expect_sound(text);
  }
}

TEST(StoredForm, WriterSpellingsOfNumbersAndStringsAreKept) {
  for (const char* text : {R"([18446744073709551615])", R"([-9223372036854775808])", R"([0.1])", R"([1e-07])",
                           R"([123456789.125])", R"([-0.0])", R"(["\"\\\b\f\n\r\t\u0000\u001f"])",
                           R"(["₹ नमस्ते 😀 </script>"])", "[\"\x7f\"]"}) {
    const Outcome o = stored(text);
    EXPECT_TRUE(o.stored) << text;
    EXPECT_EQ(o.text, Json::parse(text).dump()) << text;
  }
}

TEST(StoredForm, TheIdIsTakenOnlyWhenItIsAValidRecordId) {
  EXPECT_EQ(stored(R"({"id":9223372036854775807})").id, INT64_MAX);
  for (const char* text : {R"({"id":0})", R"({"id":-4})", R"({"id":9223372036854775808})", R"({"id":"7"})",
                           R"({"id":7.0})", R"({"name":"no id"})", R"({"x":{"id":3}})", R"([{"id":3}])"}) {
    EXPECT_FALSE(stored(text).id.has_value()) << text;
  }
}

TEST(StoredForm, TextThatIsNotJsonIsNeverTakenForTheStoredForm) {
  for (const char* text : {R"({"a":1)", R"({"a":1}x)", R"(["a)", R"([01])", R"([1.])", R"({"a":tru})", "[\"\x01\"]",
                           "[\"\xc3\x28\"]", "[\"\xed\xa0\x80\"]", R"({a:1})", R"([1,])"}) {
    std::string copy = text;
    EXPECT_FALSE(to_stored_form(copy.data(), copy.data() + copy.size())) << text;
  }
}

// Random values written in a browser's way (members in any order, its own
// escapes and number spellings), against the full reader and writer.
class Writer {
 public:
  explicit Writer(unsigned seed) : rng_(seed) {}

  std::string value(int depth = 0) {
    switch (pick(depth > 3 ? 5 : 7)) {
      case 0: return "null";
      case 1: return pick(2) ? "true" : "false";
      case 2: return integer();
      case 3: return floating();
      case 4: return string();
      case 5: {
        std::string out = "[";
        const int n = pick(4);
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
        return out + "]";
      }
      default: {
        std::vector<std::string> keys;
        const int n = pick(6);
        for (int i = 0; i < n; ++i) keys.push_back(key());
        std::shuffle(keys.begin(), keys.end(), rng_);
        std::string out = "{";
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + quoted(keys[static_cast<std::size_t>(i)]) + ":" + value(depth + 1);
        return out + "}";
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string integer() {
    static const char* edges[] = {"0", "-0", "1", "-1", "9223372036854775807", "-9223372036854775808",
                                  "18446744073709551615", "18446744073709551616", "123456789012345678901"};
    if (pick(4) == 0) return edges[pick(9)];
    return std::to_string(static_cast<long long>(rng_() % 2000000) - 1000000);
  }

  std::string floating() {
    static const char* spellings[] = {"0.1", "12.5", "99.75", "1e21", "1e+21", "1e-7", "0.000001", "1.5e300",
                                      "-2.25", "3.0", "1E5", "6.02e23", "123456.789", "5e-324", "1e400"};
    return spellings[pick(15)];
  }

  std::string key() {
    static const char* keys[] = {"id", "name", "batches", "mrp", "a", "B", "ab", "é", "ü", "~", "zz", "id2", "_x"};
    return keys[pick(13)];
  }

  std::string string() {
    static const char* pieces[] = {"a", "Z", " ", "\\\"", "\\\\", "\\n", "\\t", "\\u0001", "\\u001f", "\\/",
                                   "\\u0041", "₹", "नम", "😀", "\\ud83d\\ude00", "<b>", "\x7f"};
    std::string out;
    const int n = pick(6);
    for (int i = 0; i < n; ++i) out += pieces[pick(17)];
    return "\"" + out + "\"";
  }

  static std::string quoted(const std::string& k) { return "\"" + k + "\""; }

  std::mt19937 rng_;
};

TEST(StoredForm, RandomTextsStoredAsTheWriterWouldWriteThem) {
  Writer w(20240501);
  int taken = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = w.value();
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      std::string copy = text;
      EXPECT_FALSE(to_stored_form(copy.data(), copy.data() + copy.size())) << text;
      continue;
    }
    const Outcome o = stored(text);
    EXPECT_EQ(Json::parse(o.text), parsed) << text;
    if (o.stored) {
      ++taken;
      EXPECT_EQ(o.text, parsed.dump()) << text;
    }
  }
  EXPECT_GT(taken, 1000);
}

// ---- commands reached with their arguments as text ----

struct Reply {
  std::mutex m;
  std::condition_variable cv;
  std::optional<BridgeReply> value;
};

class ArgumentsAsText : public MasterFixture {
 protected:
  BridgeReply call(const std::string& name, std::string text, bool as_text) {
    auto r = std::make_shared<Reply>();
    Invocation inv;
    inv.name = name;
    inv.resolve = [r](BridgeReply reply) {
      std::lock_guard lock(r->m);
      r->value = std::move(reply);
      r->cv.notify_all();
    };
    // Read whole as the bridge reads any other command's arguments, or left
    // as text: whole, or still arriving in pieces while the command reads it.
    std::thread feeder;
    if (as_text && fed) {
      auto feed = TextFeed::arriving(text.size());
      inv.args_feed = feed;
      router.route(std::move(inv));
      feeder = std::thread([feed, text, cut = cut_at] {
        // Pieces of odd sizes, now and then after a pause, so the reader catches up and waits.
        constexpr std::size_t kSizes[] = {1, 7, 777, 4096, 70001, 3};
        std::size_t at = 0;
        for (std::size_t i = 0; at < text.size(); ++i) {
          if (at >= cut) {
            feed->fail();
            return;
          }
          const std::size_t n = std::min({kSizes[i % 6], text.size() - at, cut - at});
          feed->append(std::string_view(text).substr(at, n));
          at += n;
          if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        feed->finish();
      });
    } else if (as_text) {
      inv.args_text = std::move(text);
      router.route(std::move(inv));
    } else if (read_invocation_args(inv, text)) {
      router.route(std::move(inv));
    }
    std::unique_lock lock(r->m);
    EXPECT_TRUE(r->cv.wait_for(lock, std::chrono::seconds(20), [&] { return r->value.has_value(); }));
    lock.unlock();
    if (feeder.joinable()) feeder.join();
    wait_for_command_tasks();
    return r->value.value_or(BridgeReply{false, "\"no reply\""});
  }

  // The text road's text still arriving (`cut_at`: where it stops coming).
  bool fed = false;
  std::size_t cut_at = std::string::npos;

  // The reply and every row afterwards, by both roads, from the same start.
  // Read whole, as text, as text still arriving.
  static constexpr int kRoads = 3;

  void expect_same(const std::string& name, const std::vector<std::string>& texts) {
    std::vector<std::string> seen[kRoads];
    for (int road = 0; road < kRoads; ++road) {
      std::filesystem::remove_all(app_dir);
      fed = road == 2;
      for (const std::string& text : texts) {
        const BridgeReply r = call(name, text, road >= 1);
        seen[road].push_back((r.ok ? "ok " : "error ") + r.json);
      }
      seen[road].push_back(dump_all());
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], seen[2]);
  }

  AppConfig config = build_context();
  Router router{config};
};

std::string page_text(const std::string& records_field, int first_page = 1) {
  std::string expected = first_page ? R"("expectedToken":null,"expectedAfter":{"customers":0,"doctors":0,"catalog":0})"
                                    : R"("expectedToken":"T","expectedAfter":{"customers":1,"doctors":0,"catalog":0})";
  return R"({"request":{"scope":"s1",)" + expected +
         R"(,"bootstrapToken":"T","nextAfter":{"customers":1,"doctors":0,"catalog":0},)" + records_field +
         R"(,"checkpoint":{"globalCursor":3,"storeCursor":4},"complete":true,"loadedAt":"L","settings":{"b":1,"a":2},"permissions":null}})";
}

TEST_F(ArgumentsAsText, PagesAreStoredAndAnsweredAsWhenReadWhole) {
  expect_same("save_master_bootstrap_page",
              {page_text(R"("customers":[{"name":"Asha","id":3,"tags":["x",{"b":1,"a":2}]},{"id":1,"name":"B"}],)"
                         R"("doctors":[{"id":5, "name":"spaced"}],"catalog":[{"id":9,"mrp":12.5,"batches":[{"qty":1.0}]}])"),
               page_text(R"("customers":[{"id":3,"name":"again","name2":"\u0041"}],"doctors":[],"catalog":[{"id":10}])", 0),
               // Records that come before the scope.
               R"({"request":{"customers":[{"id":4}],"doctors":[],"catalog":[{"id":11},{"id":10,"x":1}],"scope":"s1",)"
               R"("expectedToken":"T","expectedAfter":{"customers":1,"doctors":0,"catalog":0},"bootstrapToken":"T",)"
               R"("nextAfter":{"customers":1,"doctors":0,"catalog":0},"checkpoint":{"globalCursor":3,"storeCursor":4},)"
               R"("complete":true,"loadedAt":"L","settings":null,"permissions":null}})"});
}

TEST_F(ArgumentsAsText, RefusalsAreTheSameOnBothRoads) {
  expect_same("save_master_bootstrap_page",
              {
                  page_text(R"("customers":[{"id":1},{"id":0}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":"1"}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":7.0}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[5],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":1,"id":2}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":null,"doctors":[],"catalog":[])"),
                  page_text(R"("doctors":[],"catalog":[])"),
                  page_text(R"("customers":[],"customers":[{"id":4}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":1,"x":1e999}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":1,"x":"\ud800"}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":1,"x":"\u00e9"}],"doctors":[],"catalog":[])"),
                  // A stale stage is named before a bad record; a bad field after the records refuses them all.
                  page_text(R"("customers":[{"id":0}],"doctors":[],"catalog":[])", 0),
                  R"({"request":{"scope":"s1","expectedToken":null,"expectedAfter":{"customers":0,"doctors":0,"catalog":0},)"
                  R"("bootstrapToken":"T","nextAfter":{"customers":1,"doctors":0,"catalog":0},"customers":[{"id":1}],)"
                  R"("doctors":[],"catalog":[{"id":2}],"checkpoint":{"globalCursor":3,"storeCursor":4},"complete":"yes",)"
                  R"("loadedAt":"L","settings":{},"permissions":null}})",
                  R"({"request":{"scope":"s1"},"other":1})",
                  R"({"request":["s1"]})",
                  R"({"request":{"scope":5}})",
                  R"({"nothing":1})",
                  R"({"request":{"scope":"s1",)",
                  R"([1])",
                  std::string(300, '[') + std::string(300, ']'),
                  // A record nested one level deeper than the bridge reads, then one exactly as deep.
                  page_text(R"("customers":[{"id":1,"x":)" + std::string(253, '[') + std::string(253, ']') +
                            R"(}],"doctors":[],"catalog":[])"),
                  page_text(R"("customers":[{"id":1,"x":)" + std::string(252, '[') + std::string(252, ']') +
                            R"(}],"doctors":[],"catalog":[])"),
              });
}

// Pages longer than the reader's window, read while they arrive: records of
// every size (one longer than the window, one cut anywhere), numbers and
// values at any cut, and the same refusals as when read whole.
TEST_F(ArgumentsAsText, LargePagesReadWhileTheyArriveAsWhenReadWhole) {
  std::string customers;
  for (int i = 1; i <= 1500; ++i) {
    if (i > 1) customers += ',';
    customers += R"({"name":"C)" + std::to_string(i) + R"(","id":)" + std::to_string(i) + R"(,"n":)" +
                 std::to_string(i * 7.25) + (i == 700 ? R"(,"long":")" + std::string(150000, 'x') + '"' : "") + "}";
  }
  const std::string big = page_text(R"("customers":[)" + customers + R"(],"doctors":[],"catalog":[{"id":2,"b":1,"a":0}])");
  std::string late_bad = big;
  late_bad.replace(late_bad.rfind(R"("id":1500)"), 9, R"("id":0000)");
  std::string long_setting = big;
  long_setting.replace(long_setting.find(R"("settings":{"b":1,"a":2})"), 24,
                       R"("settings":{"b":)" + std::string(100000, '1') + R"(,"a":2})");
  expect_same("save_master_bootstrap_page", {big, late_bad, long_setting, big + " ", big + "x"});
}

// Text that stops arriving part-way is refused with the bridge's own words, and nothing is written.
TEST_F(ArgumentsAsText, TextThatStopsArrivingIsRefusedAndWritesNothing) {
  const std::string first = page_text(R"("customers":[{"id":1}],"doctors":[],"catalog":[])");
  ASSERT_TRUE(call("save_master_bootstrap_page", first, true).ok);
  const std::string before = dump_all();
  std::string records;
  for (int i = 2; i < 5000; ++i) records += (i > 2 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
  const std::string second = page_text(R"("customers":[)" + records + R"(],"doctors":[],"catalog":[])", 0);
  fed = true;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{20}, second.size() / 2, second.size() - 1}) {
    cut_at = cut;
    const BridgeReply r = call("save_master_bootstrap_page", second, true);
    EXPECT_FALSE(r.ok) << cut;
    EXPECT_EQ(r.json, R"("the arguments of command save_master_bootstrap_page could not be read")") << cut;
    EXPECT_EQ(dump_all(), before) << cut;
  }
}

// The front end keeps the database open, so nothing copies the log into the
// file for the cache's commands but the checkpoint after each write's reply.
TEST_F(ArgumentsAsText, AWriteIsInTheDatabaseFileOnceItHasReplied) {
  ASSERT_TRUE(call("save_master_bootstrap_page", page_text(R"("customers":[{"id":1}],"doctors":[],"catalog":[])"), true).ok);
  db::Connection keeper = raw();
  keeper.exec("SELECT count(*) FROM master_bootstrap_stages");
  const BridgeReply second = call("save_master_bootstrap_page",
                                  page_text(R"("customers":[{"id":2,"name":"Marker-7731"}],"doctors":[],"catalog":[])", 0), true);
  ASSERT_TRUE(second.ok) << second.json;
  std::ifstream in(database_path(), std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(file.find("Marker-7731"), std::string::npos);
}

TEST_F(ArgumentsAsText, DeltasProfilesAndReplacementsTooAsWhenReadWhole) {
  const std::string replace =
      R"({"request":{"scope":"s1","customers":[{"name":"c","id":2}],"doctors":[{"id":3,"b":[2,1]}],"catalog":[{"id":4,"z":1,"a":{"y":1,"x":0}}],)"
      R"("checkpoint":{"globalCursor":1,"storeCursor":1},"loadedAt":"L","settings":{"s":1},"permissions":{}}})";
  const std::string delta =
      R"({"request":{"scope":"s1","expectedCheckpoint":{"globalCursor":1,"storeCursor":1},"customers":[{"name":"d","id":2}],)"
      R"("doctors":[],"catalog":[{"id":5,"q":0.5}],"deleteCustomers":[],"deleteDoctors":[3],"deleteCatalog":[4],)"
      R"("checkpoint":{"globalCursor":2,"storeCursor":2},"loadedAt":"M"}})";
  const std::string profiles =
      R"({"request":{"scope":"s1","customers":[{"name":"local","id":1000000000001}],"doctors":[{"id":0}]}})";
  const std::string profiles_ok = R"({"request":{"scope":"s1","customers":[{"name":"local","id":1000000000001}],"doctors":[]}})";
  std::vector<std::string> seen[kRoads];
  for (int road = 0; road < kRoads; ++road) {
    std::filesystem::remove_all(app_dir);
    fed = road == 2;
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"replace_master_cache", replace}, {"apply_master_delta", delta},
             {"upsert_master_profiles", profiles}, {"upsert_master_profiles", profiles_ok}}) {
      const BridgeReply r = call(name, text, road >= 1);
      seen[road].push_back(name + (r.ok ? " ok " : " error ") + r.json);
    }
    seen[road].push_back(dump_all());
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  EXPECT_NE(seen[1].back().find(R"('{"id":2,"name":"d"}')"), std::string::npos) << seen[1].back();
}

}  // namespace
}  // namespace talvex::master::testing

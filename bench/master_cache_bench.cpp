// Master-data cache throughput: stage 20 pages of 5,000 catalog records of
// about 1 KB, finish the bootstrap, load the scope; each beside a plain
// prepared-statement insert and select of the same rows in the same run.
// Usage: master_cache_bench [work-dir]   (the load's memory is measured in a
// child process of this program: master_cache_bench --load <work-dir>)
//        master_cache_bench --plain <rows-file>   the plain baseline alone, for
// rows given as "id<TAB>payload" lines: one prepared insert of all of them in
// one transaction and one select, printed as JSON {"insert_ms","select_ms"}
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge/invocation.h"
#include "db/sqlite.h"
#include "master/master_commands.h"
#include "paths/app_paths.h"

namespace {

using talvex::Json;
using Clock = std::chrono::steady_clock;

// Twenty pages of 5,000 make kTotal 100,000, the record count that every rate printed by the
// staged run is divided from.
constexpr int kPages = 20;
constexpr int kPerPage = 5000;
constexpr int kTotal = kPages * kPerPage;

// The steady clock never jumps when the system time is set, so a difference between two readings
// is a true elapsed time.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so a reading also
// covers memory that was freed before it was taken.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The second number in statm is the resident size in pages, hence the factor: with 4,096-byte
// pages, 1,000 resident pages give 4,000 KiB. If the file cannot be read the result is 0.
long current_rss_kib() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Builds a record from its id alone, so repeated runs store the same data. Batch ids are id * 10 +
// b, which keeps them distinct across products: product 7 gets 70, 71 and 72. The 520-character
// description is padding that brings the record near its intended size.
Json product(int id) {
  Json batches = Json::array();
  for (int b = 0; b < 3; ++b) {
    batches.push_back({{"batchNo", "B" + std::to_string(id) + "-" + std::to_string(b)},
                       {"expiry", "2026-12-31"},
                       {"mrp", 125.5 + b},
                       {"qty", 40 + b},
                       {"id", static_cast<std::int64_t>(id) * 10 + b}});
  }
  return Json{{"id", id},
              {"name", "Product " + std::to_string(id)},
              {"sku", "SKU-" + std::to_string(100000 + id)},
              {"barcode", std::to_string(8900000000000LL + id)},
              {"hsn", "30049099"},
              {"gstRate", 12},
              {"price", 99.75},
              {"unit", "strip"},
              {"trackSerials", false},
              {"description", std::string(520, 'd')},
              {"batches", std::move(batches)}};
}

// Page p carries ids p * 5000 + 1 to (p + 1) * 5000, and its expectedAfter equals the nextAfter of
// the page before. Page 1, for example, holds 5001 to 10000 and moves the catalog position from
// 5000 to 10000. When encoded is given, each record's text is also appended there in id order,
// which the plain insert relies on.
Json page_request(int p, std::vector<std::string>* encoded) {
  Json catalog = Json::array();
  for (int i = 0; i < kPerPage; ++i) {
    catalog.push_back(product(p * kPerPage + i + 1));
    if (encoded) encoded->push_back(catalog.back().dump());
  }
  // The globalCursor value is 2^53 + 1, which a double cannot hold exactly, so it has to travel as
  // an integer. Only the last page, p = 19, sets complete.
  Json r{{"scope", "bench"},
         {"expectedAfter", {{"customers", 0}, {"doctors", 0}, {"catalog", p * kPerPage}}},
         {"bootstrapToken", "T"},
         {"nextAfter", {{"customers", 0}, {"doctors", 0}, {"catalog", (p + 1) * kPerPage}}},
         {"customers", Json::array()},
         {"doctors", Json::array()},
         {"catalog", std::move(catalog)},
         {"checkpoint", {{"globalCursor", 9007199254740993LL}, {"storeCursor", 5}}},
         {"complete", p + 1 == kPages},
         {"loadedAt", "2024-05-01T10:00:00.000Z"},
         {"settings", {{"currency", "INR"}}},
         {"permissions", {{"canCreateCustomers", true}}}};
  // The first page has no earlier token to name; later pages repeat the bootstrapToken that page 0
  // carried.
  if (p > 0) r["expectedToken"] = "T";
  return r;
}

// A failed command ends the whole process with status 1, so no timing is printed for work that did
// not happen. The work directory stays behind in that case.
void require(const talvex::CommandReply& r, const char* what) {
  if (!r.ok) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error.c_str());
    std::exit(1);
  }
}

// The busy timeout is set before the switch to WAL so that it already applies to that step. IF NOT
// EXISTS lets the select phase open the same file again, and the key on (scope, id) matches the
// select's filter and order.
talvex::db::Connection plain_connection(const std::filesystem::path& file) {
  auto c = talvex::db::Connection::open(file);
  c.set_busy_timeout(std::chrono::seconds(15));
  c.enable_wal();
  c.exec("CREATE TABLE IF NOT EXISTS plain (scope TEXT NOT NULL, id INTEGER NOT NULL, payload_json TEXT NOT NULL, "
         "PRIMARY KEY (scope, id))");
  return c;
}

// Child: one load of the finished scope, its memory beside the JSON's size.
int run_load(const std::filesystem::path& dir) {
  talvex::set_app_data_dir_override(dir);
  // The resident size at the start is subtracted from both later peaks, so what the process
  // already held is not charged to the load.
  const long before = current_rss_kib();
  const auto t = Clock::now();
  const talvex::CommandReply r = talvex::master::load_master_cache("bench");
  const double load_s = seconds_since(t);
  require(r, "load_master_cache");
  const long after_load = peak_rss_kib();
  // r is const, so the copying overload of from is chosen and the reply stays alive beside its
  // text. The second peak therefore includes both.
  const std::string text = talvex::BridgeReply::from(r).json;  // what the bridge sends
  const long after_dump = peak_rss_kib();
  std::printf("load_master_cache   %8.0f records/s  (%.3f s, %zu bytes)\n", kTotal / load_s, load_s, text.size());
  // The parent process looks for this exact prefix and parses the number after it, so both ends
  // must change together.
  std::printf("LOAD_SECONDS %.6f\n", load_s);
  const double json_mib = text.size() / 1048576.0;
  std::printf("loaded JSON %.1f MiB; peak memory above start: %.1f MiB after load (%.2fx), %.1f MiB with the "
              "reply text (%.2fx)\n",
              json_mib, (after_load - before) / 1024.0, (after_load - before) / 1024.0 / json_mib,
              (after_dump - before) / 1024.0, (after_dump - before) / 1024.0 / json_mib);
  return 0;
}

// The rows are read fully into memory before any clock starts, which keeps file reading and
// parsing out of both timings.
int run_plain(const std::filesystem::path& rows_file) {
  std::ifstream in(rows_file);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    // Lines without a tab are skipped. Only the first tab splits, so a payload may contain further
    // tabs; an id that is not a number makes stoll throw, which ends the program.
    if (tab == std::string::npos) continue;
    rows.emplace_back(std::stoll(line.substr(0, tab)), line.substr(tab + 1));
  }
  // The process id in the name keeps two baselines running at once out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("talvex-plain-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  double insert_s = 0;
  double select_s = 0;
  {
    // The connection lives only in this block, so the select below starts on a fresh one. Opening
    // the file and creating the table happen before the clock starts.
    auto c = plain_connection(dir / "plain.db");
    const auto t = Clock::now();
    auto ins = c.prepare("INSERT INTO plain (scope, id, payload_json) VALUES (?, ?, ?)");
    // Immediate takes SQLite's write lock at the start of the transaction, not at the first
    // insert.
    talvex::db::Transaction tx(c, talvex::db::Transaction::Mode::Immediate);
    for (const auto& [id, payload] : rows) {
      // A statement that has run must be reset before SQLite accepts new bindings for it.
      ins.reset(false);
      ins.bind_text(1, "bench");
      ins.bind_int64(2, id);
      ins.bind_text(3, payload);
      ins.run();
    }
    tx.commit();
    // Read after the commit, so the cost of making the rows durable is part of the insert time.
    insert_s = seconds_since(t);
  }
  {
    auto c = plain_connection(dir / "plain.db");
    const auto t = Clock::now();
    std::vector<std::string> out;
    out.reserve(rows.size());
    auto sel = c.prepare("SELECT payload_json FROM plain WHERE scope = ? ORDER BY id");
    sel.bind_text(1, "bench");
    while (sel.step()) out.push_back(sel.column_text(0));
    select_s = seconds_since(t);
    // A short read returns 1 without printing any JSON, and the temporary directory is left in
    // place.
    if (out.size() != rows.size()) return 1;
  }
  std::filesystem::remove_all(dir);
  std::printf("{\"rows\":%zu,\"insert_ms\":%.1f,\"select_ms\":%.1f}\n", rows.size(), insert_s * 1000, select_s * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load") return run_load(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--plain") return run_plain(argv[2]);
  const std::filesystem::path dir =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "talvex-master-bench";
  // Whatever the directory held is deleted, here and again at the end, so the argument must name
  // one that may be wiped.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Set before the first cache command, so the cache is written under dir; the child is given the
  // same path and opens what was stored here.
  talvex::set_app_data_dir_override(dir);

  std::printf("building %d pages of %d catalog records...\n", kPages, kPerPage);
  std::vector<std::string> encoded;
  std::vector<Json> pages;
  for (int p = 0; p < kPages; ++p) pages.push_back(page_request(p, &encoded));
  std::size_t bytes = 0;
  for (const auto& e : encoded) bytes += e.size();
  std::printf("average record %.0f bytes\n", static_cast<double>(bytes) / encoded.size());

  // Plain: the same rows as text, one transaction per page, one prepared insert.
  double plain_insert_s = 0;
  {
    auto c = plain_connection(dir / "plain.db");
    const auto t = Clock::now();
    auto ins = c.prepare("INSERT INTO plain (scope, id, payload_json) VALUES (?, ?, ?)");
    for (int p = 0; p < kPages; ++p) {
      // One transaction per page gives the plain insert the same 20 batches as the 20 staging
      // calls it is compared with.
      talvex::db::Transaction tx(c, talvex::db::Transaction::Mode::Immediate);
      for (int i = 0; i < kPerPage; ++i) {
        // n indexes encoded and n + 1 is the record's id: page 1, i = 0 gives n = 5000 and id
        // 5001, as in page_request.
        const int n = p * kPerPage + i;
        ins.reset(false);
        ins.bind_text(1, "bench");
        ins.bind_int64(2, n + 1);
        ins.bind_text(3, encoded[n]);
        ins.run();
      }
      tx.commit();
    }
    plain_insert_s = seconds_since(t);
  }
  double plain_select_s = 0;
  {
    auto c = plain_connection(dir / "plain.db");
    const auto t = Clock::now();
    std::vector<std::string> out;
    out.reserve(kTotal);
    auto sel = c.prepare("SELECT payload_json FROM plain WHERE scope = ? ORDER BY id");
    sel.bind_text(1, "bench");
    while (sel.step()) out.push_back(sel.column_text(0));
    plain_select_s = seconds_since(t);
    if (out.size() != static_cast<std::size_t>(kTotal)) return 1;
  }

  auto t = Clock::now();
  // Pages must go in order, since each one expects the position the previous one left.
  for (const Json& page : pages) require(talvex::master::save_master_bootstrap_page(page), "save_master_bootstrap_page");
  const double stage_s = seconds_since(t);
  // The timings still to come need neither the requests nor their texts, so both are released
  // before the finish and the child's start.
  pages.clear();
  encoded.clear();

  t = Clock::now();
  require(talvex::master::finish_master_bootstrap("bench"), "finish_master_bootstrap");
  const double finish_s = seconds_since(t);

  const double plain_insert_rate = kTotal / plain_insert_s;
  const double plain_select_rate = kTotal / plain_select_s;
  std::printf("plain insert        %8.0f records/s  (%.3f s)\n", plain_insert_rate, plain_insert_s);
  std::printf("plain select        %8.0f records/s  (%.3f s)\n", plain_select_rate, plain_select_s);
  // The ratio compares times, not rates: 2.00x means staging took twice as long as the plain
  // insert.
  std::printf("save_master_bootstrap_page %8.0f records/s  (%.3f s)  %.2fx the plain insert time\n", kTotal / stage_s,
              stage_s, stage_s / plain_insert_s);
  std::printf("finish_master_bootstrap    %8.0f records/s  (%.3f s)  %.2fx the plain insert time\n", kTotal / finish_s,
              finish_s, finish_s / plain_insert_s);
  std::printf("staging + finishing        %.2fx the plain insert time\n", (stage_s + finish_s) / plain_insert_s);
  // Pushes out the results so far, which would otherwise sit in the buffer while the child runs.
  std::fflush(stdout);

  // The inner quotes keep paths with spaces in one piece for the shell. The child's output goes to
  // a file because its time is needed here as a number.
  const std::string cmd = std::string("\"") + argv[0] + "\" --load \"" + dir.string() + "\" > \"" +
                          (dir / "load.out").string() + "\"";
  if (std::system(cmd.c_str()) != 0) return 1;
  std::ifstream in(dir / "load.out");
  std::string line;
  double load_s = 0;
  while (std::getline(in, line)) {
    // The prefix is 13 characters long, so substr(13) starts at the number. That line is kept back
    // and the child's other lines are passed on.
    if (line.rfind("LOAD_SECONDS ", 0) == 0) {
      load_s = std::stod(line.substr(13));
      continue;
    }
    std::printf("%s\n", line.c_str());
  }
  // load_s stays 0 when the child printed no time, and then no ratio is shown.
  if (load_s > 0) std::printf("load_master_cache          %.2fx the plain select time\n", load_s / plain_select_s);
  std::filesystem::remove_all(dir);
  return 0;
}

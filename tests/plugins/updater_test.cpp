// The updater against a loopback update service, with signatures made by
// Debian's minisign tool.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "config/config.h"
#include "loopback_http.h"
#include "plugin_call.h"
#include "plugins/updater/updater_plugin.h"
#include "plugins/updater/url_policy.h"
#include "plugins/updater/version.h"
#include "qt_test_app.h"

namespace talvex {
namespace {

using namespace std::chrono_literals;
using testing_support::call_plugin;
using testing_support::HttpRequest;
using testing_support::HttpResponse;
using testing_support::LoopbackHttpServer;

// Opened without text conversion, so it also returns binary files byte for byte; the installer
// comparison relies on this. A file that cannot be opened reads as empty.
std::string read_text(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// True needs a clean exit with code 0 within 30 s; a program that does not start, crashes or
// reports an error gives false.
bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The seed is fixed, so runs repeat and a shorter result is the beginning of a longer one.
// Contents that must differ therefore need different lengths or a changed byte.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

std::string this_platform() { return updater::update_target() + "-" + updater::update_arch(); }

// The trusted comment of a release signature, as the release steps write it.
std::string release_comment(const std::string& version, const std::string& platform = this_platform()) {
  return "talvex-desktop-pos version:" + version + " platform:" + platform;
}

// A key pair made by minisign, and signatures made with it.
struct SigningKey {
  // Holds the key files and also the payload and signature files that sign writes, so each key
  // needs a folder of its own.
  QString dir;
  QString pub() const { return dir + "/key.pub"; }
  QString sec() const { return dir + "/key.sec"; }
  // With -W the secret key has no password; minisign would otherwise prompt for one and the run
  // would hang until its time limit.
  bool generate() { return run("minisign", {"-G", "-W", "-p", pub(), "-s", sec()}); }
  // The configured form: base64 of the public-key file.
  std::string configured() const { return QByteArray::fromStdString(read_text(pub())).toBase64().toStdString(); }
  // Returns the text of the signature file, or an empty string when minisign fails. Each call
  // overwrites the same two files, but signatures returned earlier are copies and stay usable.
  std::string sign(const std::string& content, bool legacy = false,
                   const std::string& trusted = release_comment("0.1.26")) const {
    const QString file = dir + "/payload";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before minisign reads it.
    std::ofstream(file.toStdString(), std::ios::binary) << content;
    QStringList args = {"-S", "-s", sec(), "-m", file, "-x", file + ".minisig", "-t", QString::fromStdString(trusted)};
    // The legacy format signs the content itself, the default one a hash of it, so the updater has
    // two ways of verifying to be tested.
    if (legacy) args << "-l";
    if (!run("minisign", args)) return {};
    return read_text(file + ".minisig");
  }
};

// Runs the real plugin against a local server, with a fake installer start and a fake exit. A test
// sets the two answers, drives check, download and install through the router, and then looks at
// what was started and what is left in the download folder. m_ guards the answers and the records,
// because the server's threads and the plugin's callbacks use them beside the test.
class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_FALSE(QStandardPaths::findExecutable("minisign").isEmpty()) << "minisign is missing (scripts/install-deps)";
  }

  void SetUp() override {
    testing_support::ensure_qt_app();
    ASSERT_TRUE(keys_dir_.isValid() && other_dir_.isValid() && downloads_.isValid());
    key_.dir = keys_dir_.path();
    other_.dir = other_dir_.path();
    ASSERT_TRUE(key_.generate());
    ASSERT_TRUE(other_.generate());
    // Answers by path prefix and copies the answer under the lock, so a test can replace it
    // between requests. Another path gets 404.
    server_ = std::make_unique<LoopbackHttpServer>([this](const HttpRequest& r) {
      std::lock_guard lock(m_);
      if (r.path.rfind("/check/", 0) == 0) return check_answer_;
      if (r.path.rfind("/files/", 0) == 0) return file_answer_;
      return HttpResponse{404};
    });
    config_ = build_context();
    // The running version that offers are compared with; the tests offer 0.1.26 as the next one.
    // Version, endpoint and key are set before make_router, which hands the configuration to the
    // plugin.
    config_.version = "0.1.25";
    config_.updater.endpoints = {server_->base() + "/check/{{target}}/{{arch}}/{{current_version}}"};
    config_.updater.pubkey = key_.configured();
    make_router();
  }

  // Called again by tests that change config_ or the size limit, since both are handed over at
  // registration. The old router is destroyed first, so two plugins never share the download
  // folder.
  void make_router(std::int64_t max_download = 1LL << 30) {
    router_.reset();
    router_ = std::make_unique<Router>(config_);
    UpdaterOptions o;
    o.download_dir = downloads_.path().toStdString();
    o.max_download_bytes = max_download;
    // Reads the file at the moment of the start, so a test can compare the bytes the installer
    // would have run with, whatever happens to the file later. Returning true reports a successful
    // start.
    o.start_installer = [this](const std::filesystem::path& p, std::string&) {
      std::lock_guard lock(m_);
      started_.push_back(p);
      started_bytes_ = read_text(QString::fromStdString(p.string()));
      return true;
    };
    // Counts instead of exiting, which would end the test process.
    o.exit_program = [this] {
      std::lock_guard lock(m_);
      ++exits_;
    };
    register_updater_plugin(*router_, config_, o);
  }

  // Sets both answers: the update description and the file it points to. The signature is passed
  // in apart from the content, so a test can pair bytes with a signature that does not belong to
  // them.
  void offer(const std::string& version, const std::string& content, const std::string& signature,
             const std::string& file_path = "/files/Server%20Name.exe") {
    Json j{{"version", version},
           {"notes", "Fixes"},
           {"pub_date", "2025-01-02T03:04:05Z"},
           {"url", server_->base() + file_path},
           {"signature", signature}};
    std::lock_guard lock(m_);
    check_answer_ = HttpResponse{200, {{"Content-Type", "application/json"}}, j.dump()};
    file_answer_ = HttpResponse{200, {}, content};
    // Paced pieces make the download arrive in several reads, so there is progress to report.
    // 300000 bytes, for example, go out as 18 pieces of 16384 and a last one of 5088.
    file_answer_.chunk = 16384;
    file_answer_.chunk_delay_ms = 3;
  }

  testing_support::PluginResult check() { return call_plugin(*router_, "plugin:updater|check", {{"timeout", 5000}}); }

  // Lists whatever is in the download folder, so a partial file under any name is noticed.
  std::vector<std::string> files_left() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(downloads_.path().toStdString()))
      names.push_back(e.path().filename().string());
    return names;
  }

  QTemporaryDir keys_dir_, other_dir_, downloads_;
  SigningKey key_, other_;
  std::unique_ptr<LoopbackHttpServer> server_;
  AppConfig config_;
  std::unique_ptr<Router> router_;
  std::mutex m_;
  // Until a test sets an answer, a check finds no update and a file request finds no file.
  HttpResponse check_answer_{204};
  HttpResponse file_answer_{404};
  std::vector<std::filesystem::path> started_;
  std::string started_bytes_;
  int exits_ = 0;
};

TEST(UpdateVersions, SemverPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numbers compare as numbers, so 0.1.9 is below 0.1.10 and alpha.2 below alpha.10. A pre-release
  // ranks below its release, a numeric identifier below a word, and a shorter list below the
  // longer one it begins. A leading v and the build part after + do not count.
  const Case cases[] = {{"0.1.26", "0.1.25", 1},        {"0.1.25", "0.1.25", 0},      {"0.1.9", "0.1.10", -1},
                        {"v1.0.0", "1.0.0", 0},         {"1.0.0-rc.1", "1.0.0", -1},  {"1.0.0-alpha.2", "1.0.0-alpha.10", -1},
                        {"1.0.0-alpha", "1.0.0-beta", -1}, {"1.0.0-1", "1.0.0-a", -1}, {"1.0.0+build.5", "1.0.0", 0},
                        {"1.0.0-alpha", "1.0.0-alpha.1", -1}};
  for (const auto& c : cases) {
    auto a = updater::parse_version(c.a), b = updater::parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(updater::compare_versions(*a, *b), c.expected) << c.a << " vs " << c.b;
  }
  // All three numbers are required, without leading zeros, and a pre-release part may not be empty
  // or have an empty identifier.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "latest"})
    EXPECT_FALSE(updater::parse_version(bad)) << bad;
}

TEST_F(Updater, OffersOnlyAVersionNewerThanTheRunningOne) {
  struct Case {
    std::string version;
    bool offered;
  };
  // The two pre-releases fall on different sides: 0.2.0-beta.1 is above 0.1.25, while 0.1.25-rc.1
  // comes before it.
  for (const Case& c : std::vector<Case>{{"0.1.26", true}, {"0.2.0-beta.1", true}, {"0.1.25", false},
                                         {"0.1.24", false}, {"0.1.25-rc.1", false}}) {
    // The comment names the offered version in each case, so the signature fits and the comparison
    // with the running version alone decides.
    offer(c.version, "payload", key_.sign("payload", false, release_comment(c.version)));
    auto r = check();
    ASSERT_TRUE(r.answered && r.ok) << c.version << " " << r.value;
    if (!c.offered) {
      // Nothing newer is a success with null, the same reply as for a 204 below; an error would
      // mean that the check itself failed.
      EXPECT_TRUE(r.value.is_null()) << c.version;
      continue;
    }
    EXPECT_EQ(r.value["version"], c.version);
    EXPECT_EQ(r.value["currentVersion"], "0.1.25");
    EXPECT_EQ(r.value["body"], "Fixes");
    EXPECT_EQ(r.value["date"], "2025-01-02T03:04:05Z");
    EXPECT_EQ(r.value["rawJson"]["version"], c.version);
    EXPECT_TRUE(r.value["rid"].is_number_integer());
  }
  {
    std::lock_guard lock(m_);
    check_answer_ = HttpResponse{204};
  }
  auto none = check();
  EXPECT_TRUE(none.ok && none.value.is_null());
  const auto reqs = server_->requests();
  ASSERT_FALSE(reqs.empty());
  // The first request shows the endpoint's three placeholders filled in. The expected path fixes
  // the test to Linux on x86_64.
  EXPECT_EQ(reqs.front().path, "/check/linux/x86_64/0.1.25");
}

TEST_F(Updater, SendsThePagesHeaders) {
  offer("0.1.26", "payload", key_.sign("payload"));
  auto r = call_plugin(*router_, "plugin:updater|check",
                       {{"timeout", 5000}, {"headers", Json::array({Json::array({"X-Register", "r-7"})})}});
  ASSERT_TRUE(r.ok) << r.value;
  // The server stores header names in lower case, hence the different spelling here.
  EXPECT_EQ(server_->requests().back().headers["x-register"], "r-7");
}

TEST_F(Updater, RefusesBadAnswersAndArguments) {
  const std::string sig = key_.sign("payload");
  struct Case {
    const char* what;
    HttpResponse answer;
    Json args;
    const char* error;
  };
  // The signature is a real one, so the address is what gets this offer refused. The other offers
  // point to the loopback server, where plain HTTP is accepted.
  Json http_url{{"version", "0.2.0"}, {"url", "http://updates.example.com/x"}, {"signature", sig}};
  Json no_sig{{"version", "0.2.0"}, {"url", server_->base() + "/files/x"}};
  Json bad_ver{{"version", "soon"}, {"url", server_->base() + "/files/x"}, {"signature", sig}};
  // Each answer has a single thing wrong; the 500, for instance, carries valid JSON, so the status
  // must be what fails it. The last three pair a 204, which would succeed by itself, with a bad
  // argument, so the error can come only from the argument check.
  const std::vector<Case> cases = {
      {"not JSON", HttpResponse{200, {}, "<html>"}, {{"timeout", 5000}}, "not a JSON object"},
      {"server error", HttpResponse{500, {}, "{}"}, {{"timeout", 5000}}, "HTTP 500"},
      {"plain HTTP download", HttpResponse{200, {}, http_url.dump()}, {{"timeout", 5000}}, "must use HTTPS"},
      {"unsigned", HttpResponse{200, {}, no_sig.dump()}, {{"timeout", 5000}}, "no signature"},
      {"bad version", HttpResponse{200, {}, bad_ver.dump()}, {{"timeout", 5000}}, "no valid version"},
      {"oversized", HttpResponse{200, {}, std::string(2 << 20, ' ')}, {{"timeout", 5000}}, "too large"},
      {"deeply nested", HttpResponse{200, {}, "{\"v\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
       {{"timeout", 5000}}, "not a JSON object"},
      {"timeout text", HttpResponse{204}, {{"timeout", "soon"}}, "`timeout`"},
      {"headers type", HttpResponse{204}, {{"headers", "X: y"}}, "`headers`"},
      {"header injection", HttpResponse{204}, {{"headers", Json::array({Json::array({"X-A", "b\r\nX-B: c"})})}},
       "`headers`"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(m_);
      check_answer_ = c.answer;
    }
    auto r = call_plugin(*router_, "plugin:updater|check", c.args);
    ASSERT_TRUE(r.answered) << c.what;
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.value.get<std::string>().find(c.error), std::string::npos) << c.what << ": " << r.value;
  }
}

TEST_F(Updater, EndpointOverPlainHttpElsewhereIsRefused) {
  config_.updater.endpoints = {"http://updates.example.com/check/{{target}}"};
  // The router made in SetUp was given the loopback endpoint, so the change needs a new one.
  make_router();
  auto r = check();
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("must use HTTPS"), std::string::npos) << r.value;
}

TEST_F(Updater, CheckTimeOutCoversTheWholeRequest) {
  // One answer never comes; the other trickles a byte every 50 ms, so the
  // connection is never idle.
  for (HttpResponse answer : {HttpResponse{.never_answer = true}, HttpResponse{.trickle_forever = true}}) {
    {
      std::lock_guard lock(m_);
      check_answer_ = answer;
    }
    const auto t0 = std::chrono::steady_clock::now();
    // A limit on idle time would be renewed by each trickled byte and never run out, so the 600 ms
    // must count from the start of the request.
    auto r = call_plugin(*router_, "plugin:updater|check", {{"timeout", 600}});
    const auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.answered);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("timed out after 600 ms"), std::string::npos) << r.value;
    // Loose enough for a slow machine, yet far below the 60 s for which the server holds a silent
    // connection.
    EXPECT_LT(took, 10s);
  }
}

TEST_F(Updater, DownloadReportsProgressVerifiesAndInstallsUnderOurName) {
  const std::string content = random_bytes(300000);
  // The first pass uses the default signature format and sends it plain, the second uses the
  // legacy format and sends it in base64. The file address ends in an encoded ../../evil.sh, which
  // must not influence where the download is stored or what it is called.
  for (bool legacy : {false, true}) {
    const std::string sig = key_.sign(content, legacy);
    ASSERT_FALSE(sig.empty());
    // The service may send the signature file as it is or in base64.
    offer("0.1.26", content, legacy ? QByteArray::fromStdString(sig).toBase64().toStdString() : sig,
          "/files/..%2F..%2Fevil.sh");
    auto update = check();
    ASSERT_TRUE(update.ok && update.value.is_object()) << update.value;
    const long long rid = update.value["rid"];
    auto bytes = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:7"}, {"rid", rid}});
    ASSERT_TRUE(bytes.ok) << bytes.value;
    // Started, at least one Progress and Finished.
    ASSERT_GE(bytes.events.size(), 3u);
    EXPECT_EQ(bytes.events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", content.size()}}}}));
    EXPECT_EQ(bytes.events.back(), (Json{{"event", "Finished"}}));
    std::size_t sum = 0;
    // Skips the first and the last event, which were compared above. The chunk lengths are sizes
    // of single pieces, not running totals, so they must add up to the content's size.
    for (std::size_t i = 1; i + 1 < bytes.events.size(); ++i) {
      EXPECT_EQ(bytes.events[i]["event"], "Progress");
      sum += bytes.events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(sum, content.size());
    EXPECT_GT(bytes.events.size(), 3u) << "expected several chunks";
    const auto left = files_left();
    // One file, and in the download folder itself: the path in the address led nowhere else. Its
    // name has the updater's own prefix.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("talvex-desktop-pos-update-", 0), 0u) << left[0];

    // Install takes two ids: the update from the check and the downloaded bytes, which are the
    // download's reply.
    auto install = call_plugin(*router_, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes.value}});
    ASSERT_TRUE(install.ok) << install.value;
    EXPECT_TRUE(install.value.is_null());
    // Taken after the last plugin call, because the installer and exit callbacks need the same
    // mutex.
    std::lock_guard lock(m_);
    ASSERT_FALSE(started_.empty());
    EXPECT_EQ(started_.back().filename().string(), left[0]);
    EXPECT_EQ(started_bytes_, content);
    // The count runs on over both passes: 1 after the first, 2 after the second, so each install
    // asks for one exit.
    EXPECT_EQ(exits_, legacy ? 2 : 1);
    // Clears the folder, or the next pass would find two files.
    std::filesystem::remove(started_.back());
  }
}

TEST_F(Updater, TamperedOrForeignSignaturesFailAndLeaveNoFile) {
  const std::string content = random_bytes(50000);
  std::string flipped = content;
  // Changes one bit and keeps the length, so a size comparison cannot notice it.
  flipped[1234] ^= 0x01;
  std::string tampered_comment = key_.sign(content);
  // Replaces the 14 characters of version:0.1.26 with as many. The case below also offers 0.1.27,
  // so comment and offer agree and only the signature over the comment gives the change away.
  tampered_comment.replace(tampered_comment.find("version:0.1.26"), 14, "version:0.1.27");
  struct Case {
    const char* what;
    std::string version;
    std::string served;
    std::string signature;
    const char* error;
  };
  // A signature that is wrong in itself is refused at the check; one that does
  // not match the bytes, once they are downloaded.
  const std::vector<Case> cases = {
      {"flipped byte", "0.1.26", flipped, key_.sign(content), "does not verify"},
      {"flipped byte, legacy", "0.1.26", flipped, key_.sign(content, true), "does not verify"},
      {"other key", "0.1.26", content, other_.sign(content), "another key"},
      {"trusted comment", "0.1.27", content, tampered_comment, "trusted comment"},
      {"garbage signature", "0.1.26", content, "not a signature", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    offer(c.version, c.served, c.signature);
    auto update = check();
    std::string error;
    // The refusal may come from the check or from the download. Either way its text must name the
    // expected reason, and the folder must be empty.
    if (!update.ok) {
      error = update.value.get<std::string>();
    } else {
      ASSERT_TRUE(update.value.is_object()) << c.what << update.value;
      auto bytes = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:1"}, {"rid", update.value["rid"]}});
      EXPECT_FALSE(bytes.ok) << c.what;
      error = bytes.value.get<std::string>();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(files_left().empty()) << c.what;
  }
  std::lock_guard lock(m_);
  EXPECT_TRUE(started_.empty());
}

// The signed trusted comment binds the installer to its version and platform:
// an old build, correctly signed, served under a newer number is refused.
TEST_F(Updater, SignatureBindsTheOfferedVersionAndThisPlatform) {
  // Both contents come from the same seed, so the new build is the old one plus one byte. That is
  // enough for the final comparison to tell which was started.
  const std::string old_build = random_bytes(30000);
  const std::string new_build = random_bytes(30001);
  struct Case {
    const char* what;
    std::string content;
    std::string comment;
    const char* error;  // nullptr: installed
  };
  // The signatures are all made with the configured key over the content that is served, so the
  // cryptographic check passes and what the comment says decides. A comment that names two
  // versions is refused even though one of them is the offered one.
  const std::vector<Case> cases = {
      {"correct", new_build, release_comment("0.1.26"), nullptr},
      {"old build replayed under a new version", old_build, release_comment("0.1.20"),
       "signed as version 0.1.20, not the offered 0.1.26"},
      {"the running build replayed", old_build, release_comment("0.1.25"), "signed as version 0.1.25, not the offered"},
      {"another platform", new_build, release_comment("0.1.26", "windows-i686"), "signed for windows-i686, not for"},
      {"comment without a version", new_build, "timestamp:1700000000\tfile:setup.exe\thashed", "does not name one version"},
      {"two versions", new_build, release_comment("0.1.26") + " version:0.1.20", "does not name one version"},
  };
  for (const auto& c : cases) {
    offer("0.1.26", c.content, key_.sign(c.content, false, c.comment));
    auto update = check();
    if (c.error) {
      // Refused at the check, so the page never gets an id with which to download such a file.
      EXPECT_FALSE(update.ok) << c.what;
      EXPECT_NE(update.value.get<std::string>().find(c.error), std::string::npos) << c.what << ": " << update.value;
      continue;
    }
    ASSERT_TRUE(update.ok && update.value.is_object()) << c.what << update.value;
    auto bytes = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:1"}, {"rid", update.value["rid"]}});
    ASSERT_TRUE(bytes.ok) << bytes.value;
    auto install = call_plugin(*router_, "plugin:updater|install", {{"updateRid", update.value["rid"]}, {"bytesRid", bytes.value}});
    ASSERT_TRUE(install.ok) << install.value;
  }
  std::lock_guard lock(m_);
  // Of the six cases the correct one alone gets as far as the installer.
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_bytes_, new_build);
}

TEST_F(Updater, OversizedAndShortDownloadsFailWithoutAPartialFile) {
  // The content is four times this limit. It is announced in the Content-Length the first time, so
  // the size is known before the body arrives.
  make_router(/*max_download=*/10000);
  const std::string content = random_bytes(40000);
  offer("0.1.26", content, key_.sign(content));
  auto update = check();
  ASSERT_TRUE(update.ok) << update.value;
  auto big = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:1"}, {"rid", update.value["rid"]}});
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.value.get<std::string>().find("too large"), std::string::npos) << big.value;
  EXPECT_TRUE(files_left().empty());
  {
    // No announced length, then more than allowed.
    std::lock_guard lock(m_);
    // Now no header gives the size away, and the limit can only be enforced by counting what
    // arrives; the first piece of 16384 bytes is already over 10000.
    file_answer_.send_length = false;
  }
  auto unannounced = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:1"}, {"rid", update.value["rid"]}});
  EXPECT_FALSE(unannounced.ok) << unannounced.value;
  EXPECT_TRUE(files_left().empty());
}

TEST_F(Updater, ClosingAnUpdateFreesItsBytesAndUnknownIdsAreRefused) {
  const std::string content = random_bytes(20000);
  offer("0.1.26", content, key_.sign(content));
  auto update = check();
  ASSERT_TRUE(update.ok) << update.value;
  const long long rid = update.value["rid"];
  auto bytes = call_plugin(*router_, "plugin:updater|download", {{"onEvent", "talvex-channel:1"}, {"rid", rid}});
  ASSERT_TRUE(bytes.ok) << bytes.value;
  EXPECT_EQ(files_left().size(), 1u);
  // Closes the id of the update, not that of the bytes, and the downloaded file goes with it.
  EXPECT_TRUE(call_plugin(*router_, "plugin:resources|close", {{"rid", rid}}).ok);
  EXPECT_TRUE(files_left().empty());
  // The bytes id was valid before the close, but it cannot be used to install once its update has
  // gone.
  auto install = call_plugin(*router_, "plugin:updater|install", {{"updateRid", rid}, {"bytesRid", bytes.value}});
  EXPECT_FALSE(install.ok);
  struct Case {
    const char* name;
    Json args;
  };
  // Covers an id that is already closed, an id given as text, one that was never handed out, a
  // download without a channel, an install without the bytes id, and a command that does not
  // exist.
  for (const auto& c : std::vector<Case>{{"plugin:resources|close", {{"rid", rid}}},
                                         {"plugin:resources|close", {{"rid", "1"}}},
                                         {"plugin:updater|download", {{"rid", 999}, {"onEvent", "talvex-channel:1"}}},
                                         {"plugin:updater|download", {{"rid", rid}}},
                                         {"plugin:updater|install", {{"updateRid", 1}}},
                                         {"plugin:updater|download_and_install", Json::object()}}) {
    auto r = call_plugin(*router_, c.name, c.args);
    ASSERT_TRUE(r.answered) << c.name;
    EXPECT_FALSE(r.ok) << c.name << " " << c.args;
    EXPECT_TRUE(r.value.is_string());
  }
  std::lock_guard lock(m_);
  EXPECT_TRUE(started_.empty());
}

TEST_F(Updater, WithoutAConfiguredKeyNothingIsOffered) {
  config_.updater.pubkey = "";
  make_router();
  offer("0.1.26", "payload", key_.sign("payload"));
  auto r = check();
  // Without a key no signature can be verified, so the check fails with an error; null would tell
  // the page that it is up to date.
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.value.get<std::string>().find("public key"), std::string::npos) << r.value;
}

}  // namespace
}  // namespace talvex

/*
 * Gives each test a database of its own, builders for valid requests, and helpers that look at the
 * tables without going through the commands. A test takes a request from page, replace_request or
 * rec, changes the fields it cares about, sends it and unwraps the reply with ok or err. It then
 * compares the stored rows through rows, ids or dump_all. Those need existing tables, so some
 * command must have created the database first. A derived SetUp has to call this one before it
 * runs any command.
 */
#pragma once
// A temporary application-data folder per test, with raw access to the real
// desktop-pos.db beside the commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/reply.h"
#include "db/sqlite.h"
#include "master/master_commands.h"
#include "paths/app_paths.h"

namespace talvex::master::testing {

class MasterFixture : public ::testing::Test {
 public:
  // A first page (no expected token, positions 0) unless told otherwise.
  static Json page(Json customers = Json::array(), Json doctors = Json::array(), Json catalog = Json::array()) {
    // Leaves out expectedToken, which reads the same as null. It is public because the reader
    // tests call it from outside the fixture.
    return Json{{"scope", "s1"},
                {"expectedAfter", {{"customers", 0}, {"doctors", 0}, {"catalog", 0}}},
                {"bootstrapToken", "T"},
                {"nextAfter", {{"customers", 100}, {"doctors", 50}, {"catalog", 0}}},
                {"customers", std::move(customers)},
                {"doctors", std::move(doctors)},
                {"catalog", std::move(catalog)},
                {"checkpoint", {{"globalCursor", 120}, {"storeCursor", 45}}},
                {"complete", false},
                {"loadedAt", "2024-05-01T10:00:00.000Z"},
                {"settings", {{"currency", "INR"}}},
                {"permissions", {{"canCreateCustomers", true}}}};
  }

 protected:
  void SetUp() override {
    // A random folder name keeps test processes that run at the same time out of each other's
    // data.
    root = std::filesystem::temp_directory_path() / ("talvex-master-" + std::to_string(std::random_device{}()));
    // The folder is only named here, not created, so a test can check that a refused request
    // leaves no database file behind.
    app_dir = root / "data" / "com.talvex.desktoppos";
    set_app_data_dir_override(app_dir);
  }
  void TearDown() override {
    // Drops the override first, so that nothing later points at the deleted folder.
    set_app_data_dir_override({});
    std::filesystem::remove_all(root);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the test goes on with whatever the reply holds.
  static Json ok(const CommandReply& r) {
    EXPECT_TRUE(r.ok) << r.error;
    return r.json();
  }
  static std::string err(const CommandReply& r) {
    EXPECT_FALSE(r.ok) << "unexpected success: " << r.value.dump();
    return r.error;
  }

  // Opens a new connection for each call, so it sees what the commands have committed and nothing
  // still pending.
  db::Connection raw() const { return db::Connection::open(database_path()); }

  void exec(const std::string& sql) const {
    auto c = raw();
    c.exec(sql);
  }

  // Every row of the nine tables as text, to show that nothing changed.
  std::string dump_all() const {
    static const char* tables[] = {"master_customers",           "master_doctors",
                                   "master_products",            "master_checkpoints",
                                   "master_context",             "master_bootstrap_customers",
                                   "master_bootstrap_doctors",   "master_bootstrap_products",
                                   "master_bootstrap_stages"};
    auto c = raw();
    std::string out;
    for (const char* t : tables) {
      out += std::string(t) + ":";
      // Sorting by the first two columns gives equal contents an equal text, whatever order the
      // rows were written in.
      auto s = c.prepare(std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
      while (s.step()) {
        out += "(";
        for (int i = 0; i < s.column_count(); ++i) {
          switch (s.column_type(i)) {
            case db::ColumnType::Integer: out += std::to_string(s.column_int64(i)); break;
            // Quotes keep the text '1' apart from the integer 1. Types other than these two appear
            // by name only.
            case db::ColumnType::Text: out += "'" + s.column_text(i) + "'"; break;
            default: out += db::column_type_name(s.column_type(i));
          }
          out += ",";
        }
        out += ")";
      }
      out += "\n";
    }
    return out;
  }

  // (id, payload_json) of one table and scope, ascending by id.
  std::vector<std::pair<std::int64_t, std::string>> rows(const std::string& table, const std::string& scope) const {
    auto c = raw();
    // A table name cannot be bound as a parameter, so it is joined into the SQL; the scope is
    // bound.
    auto s = c.prepare("SELECT id, payload_json FROM " + table + " WHERE scope = ? ORDER BY id");
    s.bind_text(1, scope);
    std::vector<std::pair<std::int64_t, std::string>> out;
    while (s.step()) out.emplace_back(s.column_int64(0), s.column_text(1));
    return out;
  }

  std::vector<std::int64_t> ids(const std::string& table, const std::string& scope) const {
    std::vector<std::int64_t> out;
    for (auto& [id, _] : rows(table, scope)) out.push_back(id);
    return out;
  }

  // Same scope and checkpoint as page() but other settings, permissions and loadedAt, so a test
  // can tell which request a stored value came from.
  static Json replace_request(Json customers, Json doctors, Json catalog) {
    return Json{{"scope", "s1"},
                {"customers", std::move(customers)},
                {"doctors", std::move(doctors)},
                {"catalog", std::move(catalog)},
                {"checkpoint", {{"globalCursor", 120}, {"storeCursor", 45}}},
                {"loadedAt", "L0"},
                {"settings", {{"a", 1}}},
                {"permissions", {{"p", true}}}};
  }

  // Dumps as {"id":9,"name":"x"}, the exact text that tests compare with payload_json.
  static Json rec(std::int64_t id, const std::string& name = "x") { return Json{{"id", id}, {"name", name}}; }

  // TearDown deletes this whole tree; app_dir lies two levels below it.
  std::filesystem::path root;
  std::filesystem::path app_dir;
};

}  // namespace talvex::master::testing

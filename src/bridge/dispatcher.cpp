/*
 * Finds the command an invocation names and runs it on a thread pool, so the calling thread does
 * not wait for its body. A table indexed by name length leads to a constant Command record, which
 * says what argument the command takes, which functions can run it and which pool it belongs to.
 * On the pool thread the arguments are read and checked, then the body's reply or an error
 * resolves the invocation. Commands that write the cache checkpoint it after that. The table and
 * both pools are created on first use and shared by all callers.
 */
#include "bridge/dispatcher.h"

#include <QThreadPool>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "master/master_commands.h"
#include "vault/vault.h"

namespace talvex {
namespace {

// Decides the argument's key and its shape: Scope and SessionJson must be strings, Request an
// object or an array.
enum class Arg { None, Scope, Request, SessionJson };

using Body = CommandReply (*)(const Json& arg);
// The body for a front door that takes a reply's parts ahead of it.
using StreamBody = CommandReply (*)(const Json& arg, const ReplyPartSink& parts);
// The body read from the arguments' text; none when it leaves the text to the full reader.
using TextBody = std::optional<CommandReply> (*)(TextFeed& args);

struct Command {
  std::string_view name;
  Arg arg;
  Body body;
  bool blocking;  // credential-store work: the ordered blocking pool
  TextBody text_body = nullptr;
  bool writes_cache = false;  // checkpoints the cache once it has replied
  StreamBody stream_body = nullptr;
};

std::string text_of(const Json& v) { return v.get<std::string>(); }

// Has no body because handle_invoke answers it directly, before run_command could call one.
const Command kDesktopStatus{"desktop_status", Arg::None, nullptr, false};
const Command kLoadMasterCache{"load_master_cache",
                               Arg::Scope,
                               [](const Json& a) { return master::load_master_cache(text_of(a)); },
                               false,
                               nullptr,
                               false,
                               [](const Json& a, const ReplyPartSink& parts) {
                                 return master::load_master_cache(text_of(a), &parts);
                               }};
const Command kApplyMasterDelta{"apply_master_delta", Arg::Request,
                                [](const Json& a) { return master::apply_master_delta(a); }, false,
                                master::apply_master_delta_text, true};
const Command kReplaceMasterCache{"replace_master_cache", Arg::Request,
                                  [](const Json& a) { return master::replace_master_cache(a); }, false,
                                  master::replace_master_cache_text, true};
const Command kUpsertMasterProfiles{"upsert_master_profiles", Arg::Request,
                                    [](const Json& a) { return master::upsert_master_profiles(a); }, false,
                                    master::upsert_master_profiles_text, true};
const Command kFinishMasterBootstrap{"finish_master_bootstrap", Arg::Scope,
                                     [](const Json& a) { return master::finish_master_bootstrap(text_of(a)); }, false,
                                     nullptr, true};
const Command kSaveMasterBootstrapPage{"save_master_bootstrap_page", Arg::Request,
                                       [](const Json& a) { return master::save_master_bootstrap_page(a); }, false,
                                       master::save_master_bootstrap_page_text, true};
const Command kSaveSessionSecret{"save_desktop_session_secret", Arg::SessionJson,
                                 [](const Json& a) { return vault::save_desktop_session_secret(text_of(a)); }, true};
const Command kLoadSessionSecret{"load_desktop_session_secret", Arg::None,
                                 [](const Json&) { return vault::load_desktop_session_secret(); }, true};
const Command kLoadBootstrapStage{"load_master_bootstrap_stage", Arg::Scope,
                                  [](const Json& a) { return master::load_master_bootstrap_stage(text_of(a)); }, false};
const Command kClearBootstrapStage{"clear_master_bootstrap_stage", Arg::Scope,
                                   [](const Json& a) { return master::clear_master_bootstrap_stage(text_of(a)); }, false,
                                   nullptr, true};
const Command kDeleteSessionSecret{"delete_desktop_session_secret", Arg::None,
                                   [](const Json&) { return vault::delete_desktop_session_secret(); }, true};

// Candidates by name length (14..29); length 27 has three, tried in this order.
struct Slot {
  // Unused places stay null. A fourth name of one length would find no place and never be matched,
  // so the array must grow with such a name.
  std::array<const Command*, 3> candidates{};
};

constexpr std::size_t kMinLength = 14;
constexpr std::size_t kMaxLength = 29;

// Built once, on the first call, and only read afterwards, so pool and caller threads can share it
// without a lock.
const std::array<Slot, kMaxLength - kMinLength + 1>& table() {
  static const auto t = [] {
    std::array<Slot, kMaxLength - kMinLength + 1> s{};
    auto put = [&](const Command& c) {
      // The index is the length minus 14: "load_master_cache" has 17 characters and goes to slot
      // 3. A name outside 14 to 29 characters needs new limits first.
      auto& slot = s[c.name.size() - kMinLength];
      for (auto& p : slot.candidates) {
        if (!p) {
          p = &c;
          return;
        }
      }
    };
    put(kDesktopStatus);
    put(kLoadMasterCache);
    put(kApplyMasterDelta);
    put(kReplaceMasterCache);
    put(kUpsertMasterProfiles);
    put(kFinishMasterBootstrap);
    put(kSaveMasterBootstrapPage);
    put(kSaveSessionSecret);
    put(kLoadSessionSecret);
    put(kLoadBootstrapStage);
    put(kClearBootstrapStage);
    put(kDeleteSessionSecret);
    return s;
  }();
  return t;
}

const char* key_of(Arg a) {
  switch (a) {
    case Arg::Scope: return "scope";
    case Arg::Request: return "request";
    case Arg::SessionJson: return "sessionJson";
    case Arg::None: break;
  }
  return "";
}

const char* json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

std::string bad_arg(const Command& c, const std::string& message) {
  return "invalid args `" + std::string(key_of(c.arg)) + "` for command `" + std::string(c.name) + "`: " + message;
}

// Arguments the bridge left as text: the command's own reader takes them when
// it can, else they are read whole and the command runs as for any other.
bool read_text_arguments(const Command& c, Invocation& inv) {
  // A feed takes precedence over finished text, which is wrapped in a feed so that the readers
  // below see one form.
  std::shared_ptr<TextFeed> text =
      inv.args_feed ? std::move(inv.args_feed) : std::make_shared<TextFeed>(std::move(inv.args_text).value_or(""));
  // Moving the text out leaves the optional set, so it is reset explicitly.
  inv.args_text.reset();
  inv.args_feed.reset();
  // The command's own reader keeps within the depth limit; only text it leaves is checked here.
  if (c.text_body) {
    // A false return means the invocation has been answered here and the caller must stop, since
    // it may be resolved only once. An empty result from the reader is no error; it falls through
    // to the full read.
    try {
      if (auto reply = c.text_body(*text)) {
        inv.reply(std::move(*reply));
        return false;
      }
    } catch (const ArgumentError& e) {
      inv.reject(bad_arg(c, e.message));
      return false;
    } catch (const std::exception& e) {
      inv.reject(std::string(c.name) + " failed: " + e.what());
      return false;
    }
  }
  // The full reader needs the complete text, so this pool thread waits until the rest has arrived.
  if (!text->wait_whole()) {
    inv.reject("the arguments of command " + std::string(c.name) + " could not be read");
    return false;
  }
  return read_invocation_args(inv, text->text());
}

void run_command(const Command& c, Invocation& inv) {
  if ((inv.args_text || inv.args_feed) && !read_text_arguments(c, inv)) return;
  Json arg;
  if (c.arg != Arg::None) {
    const char* key = key_of(c.arg);
    // The object test comes first because a key can be looked for only in an object.
    if (!inv.args.is_object() || !inv.args.contains(key)) {
      inv.reject(bad_arg(c, std::string("command ") + std::string(c.name) + " missing required key " + key));
      return;
    }
    // Moved, not copied, since a request can carry thousands of records.
    arg = std::move(inv.args[key]);
    const bool wants_text = c.arg != Arg::Request;
    if (wants_text && !arg.is_string()) {
      inv.reject(bad_arg(c, std::string("invalid type: ") + json_type_name(arg) + ", expected a string"));
      return;
    }
    if (!wants_text && !arg.is_object() && !arg.is_array()) {
      inv.reject(bad_arg(c, std::string("invalid type: ") + json_type_name(arg) + ", expected a request object"));
      return;
    }
  }
  try {
    // Parts are used only when the command can produce them and the front door takes them;
    // otherwise the body returns the whole reply. Argument errors name the key, other exceptions
    // name the command, and both become a rejection so the page still gets its answer.
    inv.reply(c.stream_body && inv.parts ? c.stream_body(arg, *inv.parts) : c.body(arg));
  } catch (const ArgumentError& e) {
    inv.reject(bad_arg(c, e.message));
  } catch (const std::exception& e) {
    inv.reject(std::string(c.name) + " failed: " + e.what());
  }
}

QThreadPool& worker_pool() {
  // The pool is never deleted, so no destructor waits for running tasks at exit;
  // wait_for_command_tasks does that when asked.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    // At least two threads, so that one long load does not hold up every other command on a
    // single-core machine.
    p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    return p;
  }();
  return *pool;
}

// Credential-store work runs in order on one thread, so a late save can never
// land after a later delete.
QThreadPool& blocking_pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    // A negative expiry keeps the one thread alive when idle instead of ending it and starting
    // another for later work.
    p->setExpiryTimeout(-1);
    return p;
  }();
  return *pool;
}

const Command* find_command(std::string_view name) {
  // Guards the subtraction below: a shorter name would wrap around to a huge index, a longer one
  // would run past the table.
  if (name.size() < kMinLength || name.size() > kMaxLength) return nullptr;
  for (const Command* c : table()[name.size() - kMinLength].candidates) {
    if (c && c->name == name) return c;
  }
  return nullptr;
}

}  // namespace

bool reads_args_text(std::string_view name) {
  const Command* c = find_command(name);
  return c && c->text_body;
}

bool handle_invoke(Invocation& invocation) {
  // Nothing has been moved yet when the name is unknown, so the caller can still reject the
  // invocation.
  const Command* match = find_command(invocation.name);
  if (!match) return false;
  if (match == &kDesktopStatus) {
    invocation.reply(CommandReply::success(Json("desktop-pos-ready")));
    return true;
  }
  // The task owns the invocation from here on and the caller's object is left moved-from. The
  // Command pointer stays valid because it refers to a constant of static lifetime.
  auto task = [c = match, inv = std::move(invocation)]() mutable {
    run_command(*c, inv);
    // Comes after the reply, so the page does not wait for the checkpoint. It also runs when the
    // command was rejected.
    if (c->writes_cache) master::checkpoint_master_cache();
  };
  (match->blocking ? blocking_pool() : worker_pool()).start(std::move(task));
  return true;
}

void wait_for_command_tasks(int timeout_ms) {
  // The limit applies to each pool in turn, so 2000 can take up to 4000 milliseconds in all.
  worker_pool().waitForDone(timeout_ms);
  blocking_pool().waitForDone(timeout_ms);
}

}  // namespace talvex

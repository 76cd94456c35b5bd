#include "master/master_commands.h"

namespace talvex::master {
namespace {
CommandReply unavailable() { return CommandReply::failure("the master-data cache is not available in this build"); }
}  // namespace

CommandReply load_master_cache(const std::string&) { return unavailable(); }
CommandReply load_master_bootstrap_stage(const std::string&) { return unavailable(); }
CommandReply clear_master_bootstrap_stage(const std::string&) { return unavailable(); }
CommandReply finish_master_bootstrap(const std::string&) { return unavailable(); }
CommandReply apply_master_delta(const Json&) { return unavailable(); }
CommandReply replace_master_cache(const Json&) { return unavailable(); }
CommandReply upsert_master_profiles(const Json&) { return unavailable(); }
CommandReply save_master_bootstrap_page(const Json&) { return unavailable(); }

}  // namespace talvex::master

/*
 * Tests the access check that load_access_control builds from a permissions document and a
 * capability document, first by itself and then in front of dispatch_call. A call is admitted by
 * window label, page origin and command together. Three of the tests load the compiled-in
 * documents, so they also pin what those documents contain; the deny test supplies small ones of
 * its own.
 */
#include "shell/support/capability.h"

#include <gtest/gtest.h>

#include "shell/support/access_documents.h"
#include "shell/support/bridge_dispatch.h"

namespace kestrane::shell {
namespace {

// Kept by hand: the tests go from this list to the compiled-in documents, so a command added only
// there is not covered until it is named here too.
const char* const kAllCommands[] = {
    "change_server",  "check_update", "get_server",    "get_settings", "install_update",
    "open_dashboard", "save_server",  "set_autostart", "set_window",   "watch_compositing"};

TEST(CapabilityTest, CompiledInCapabilityAdmitsOnlyOurPagesInOurWindows) {
  const auto access = load_access_control(permissions_json(), capability_json());
  const auto& capability = *access.capability;
  struct Case {
    const char* label;
    const char* origin;
    const char* command;
    bool permitted;
  };
  // The cases hold pointers into this string, so it must outlive them and stay unchanged.
  const std::string local = "kestrane://kestrane.invalid";
  // Label and origin must match exactly: a capital letter, an added port or a subdomain is enough
  // for refusal. The last two rows come from an admitted window and page, so they fail on the
  // command alone.
  const Case cases[] = {
      {"main", local.c_str(), "save_server", true},
      {"settings", local.c_str(), "check_update", true},
      {"settings", local.c_str(), kStartDraggingCommand, true},
      {"main", "http://127.0.0.1:8123", "get_server", false},
      {"main", "null", "get_server", false},
      {"main", "", "get_server", false},
      {"main", "kestrane://bridge.kestrane.invalid", "get_server", false},
      {"main", "kestrane://kestrane.invalid:80", "get_server", false},
      {"other", local.c_str(), "get_server", false},
      {"Main", local.c_str(), "get_server", false},
      {"", local.c_str(), "get_server", false},
      {"main", local.c_str(), "settings_store_set", false},
      {"main", local.c_str(), "shell:close_window", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capability.permits(c.label, c.origin, c.command), c.permitted)
        << c.label << " " << c.origin << " " << c.command;
  }
  for (const char* command : kAllCommands) {
    EXPECT_TRUE(capability.permits("main", local, command)) << command;
    EXPECT_TRUE(capability.permits("settings", local, command)) << command;
  }
}

TEST(CapabilityTest, ManifestHasAnAllowAndADenyPerCommand) {
  const auto access = load_access_control(permissions_json(), capability_json());
  for (std::string command : kAllCommands) {
    // Identifiers use hyphens where commands use underscores, so check_update is looked up as
    // allow-check-update and deny-check-update. Comparing whole sets also catches a permission
    // that covers more than its one command.
    std::string id = command;
    std::replace(id.begin(), id.end(), '_', '-');
    EXPECT_EQ(access.permissions.at("allow-" + id).allow, std::set<std::string>{command});
    EXPECT_EQ(access.permissions.at("deny-" + id).deny, std::set<std::string>{command});
  }
}

TEST(CapabilityTest, DenyWinsAndUnknownPermissionsAreRefused) {
  const auto access = load_access_control(
      R"({"permissions": [{"identifier": "allow-a", "allow": ["a"]}, {"identifier": "deny-a", "deny": ["a"]}]})",
      R"({"windows": ["main"], "origins": ["o"], "permissions": ["allow-a", "deny-a"]})");
  // Window, origin and the allow entry all match, so only the deny entry can cause this refusal.
  EXPECT_FALSE(access.capability->permits("main", "o", "a"));
  // An undefined permission fails while loading, before any call could be checked against it.
  EXPECT_THROW(load_access_control(R"({"permissions": []})",
                                   R"({"windows": [], "origins": [], "permissions": ["x"]})"),
               std::runtime_error);
}

TEST(BridgeDispatchTest, CheckRunsBeforeTheCommand) {
  const auto access = load_access_control(permissions_json(), capability_json());
  int runs = 0;
  const Commands commands{{"get_server"},
                          [&](const std::string&, const nlohmann::json&, Reply reply) {
                            ++runs;
                            reply(CommandReply::resolve("ok"));
                          }};
  std::vector<CommandReply> replies;
  const auto record = [&](CommandReply r) { replies.push_back(r); };
  const std::string local = "kestrane://kestrane.invalid";
  // The four calls pair a registered and an unregistered command with an admitted and a refused
  // origin. The last one fixes the order of the checks: a refused page gets "access denied" even
  // for a command that does not exist, so the kind of reply does not tell it which commands are
  // registered.
  dispatch_call(*access.capability, commands, {"main", local, "get_server", nullptr}, record);
  dispatch_call(*access.capability, commands, {"main", "http://ha:8123", "get_server", nullptr},
                record);
  dispatch_call(*access.capability, commands, {"main", local, "no_such_command", nullptr}, record);
  dispatch_call(*access.capability, commands,
                {"main", "http://ha:8123", "no_such_command", nullptr}, record);
  EXPECT_EQ(runs, 1);
  // Each call must have replied by now, and the indexing below relies on all four being there.
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_TRUE(replies[0].ok);
  EXPECT_TRUE(replies[1].value.get<std::string>().starts_with("access denied"));
  EXPECT_TRUE(replies[2].value.get<std::string>().starts_with("unknown command"));
  EXPECT_TRUE(replies[3].value.get<std::string>().starts_with("access denied"));
}

}  // namespace
}  // namespace kestrane::shell

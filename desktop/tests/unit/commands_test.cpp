/*
 * Runs the command table against the in-memory shell, with the panel already created on the setup
 * page. A test sends a command name with JSON arguments, then looks at the reply, the fake windows
 * and the settings file. Replies may depend on work posted to the main thread, so `call` drains
 * that work while it waits. The tests that save a server use real loopback ports, because an
 * address has to be reachable before it is stored.
 */
#include "src/lib/commands.h"

#include <future>
#include <thread>

#include "src/lib/compositing.h"
#include "src/lib/panel.h"
#include "src/lib/settings_window.h"
#include "src/lib/shortcut.h"
#include "tests/unit/app_fixture.h"
#include "tests/unit/loopback_listener.h"

namespace kestrane {
namespace {

using nlohmann::json;

class CommandsTest : public testing::AppFixture {
 protected:
  CommandsTest() : commands(make_commands(shell)) {
    // The setup page is the first entry in the panel's list of URLs, so a list of one means that
    // nothing has navigated since.
    create_panel(shell, local_page_url("setup.html"));
  }

  // Runs the command and waits for its reply, running posted main-thread work meanwhile.
  shell::CommandReply call(const std::string& command, json args = nullptr) {
    // Shared, so that the callback can be copied and can outlive this frame. A command that
    // replied twice would make `set_value` throw.
    auto promise = std::make_shared<std::promise<shell::CommandReply>>();
    auto settled = promise->get_future();
    commands.handler(command, args, [promise](shell::CommandReply r) { promise->set_value(r); });
    // Waits in slices of 5 ms, because a reply that needs posted work would never come during one
    // long blocking wait. The loop ends only with a reply, so each command has to give one.
    while (settled.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
      shell.drain();
    shell.drain();
    return settled.get();
  }

  shell::Commands commands;
};

TEST_F(CommandsTest, TableHoldsTheTenCommands) {
  // Compared as a whole set, so adding or dropping a command needs a change here as well. A name
  // outside the table gets a failed reply.
  EXPECT_EQ(commands.names,
            (std::set<std::string>{"get_server", "save_server", "change_server", "open_dashboard",
                                   "get_settings", "set_window", "set_autostart", "check_update",
                                   "install_update", "watch_compositing"}));
  EXPECT_FALSE(call("drop_tables").ok);
}

TEST_F(CommandsTest, FirstStartSettings) {
  EXPECT_EQ(call("get_server").value, nullptr);
  const auto settings = call("get_settings");
  ASSERT_TRUE(settings.ok);
  // Compared as text, which also fixes the order of the keys and the form `1.0` of the opacity.
  EXPECT_EQ(settings.value.dump(),
            R"({"server":null,"size":"compact","opacity":1.0,"autostart":false,)"
            R"("shortcut":"Ctrl+Alt+H","version":"0.1.2","composited":true})");
  // The state is read anew for each reply, not kept from the first one.
  shell.composited = false;
  EXPECT_EQ(call("get_settings").value["composited"], false);
}

// Where the desktop lets the user choose the keys, the settings show the keys it reports; text
// from the desktop is made printable, and a report without keys changes nothing.
TEST_F(CommandsTest, SettingsShowTheKeysTheDesktopReports) {
  register_shortcut(shell);
  ASSERT_EQ(shell.shortcut_requests.size(), 1u);
  // A reference into the vector, valid only while no further shortcut is registered, since growth
  // may move the requests.
  const auto& trigger_changed = shell.shortcut_requests[0].trigger_changed;
  const std::pair<std::string, std::string> cases[] = {
      {"Meta+Shift+K", "Meta+Shift+K"},
      {"", "Meta+Shift+K"},
      {"Ctrl+\x1b[31mJ\n", "Ctrl+\\x1b[31mJ\\x0a"},
  };
  // The rows run in order: the empty report in the second expects the keys of the first. In the
  // third, the escape byte is shown as the four characters `\x1b` and the newline as `\x0a`.
  for (const auto& [reported, shown] : cases) {
    trigger_changed(reported);
    EXPECT_EQ(call("get_settings").value["shortcut"], shown) << reported;
  }
}

// The settings page's hint follows a compositing manager that starts or stops: its call waits
// until the screen differs from what the page shows.
TEST_F(CommandsTest, WatchCompositingAnswersWhenTheScreenChanges) {
  std::vector<shell::CommandReply> replies;
  // Does not use `call`, which would block on a reply that is meant to stay pending.
  const auto watch = [&](json args) {
    commands.handler("watch_compositing", args,
                     [&replies](shell::CommandReply r) { replies.push_back(r); });
  };
  // Has to come before the changes below, as the fake shell tells only the watchers registered
  // with it.
  follow_compositing(shell);

  watch({{"composited", false}});
  ASSERT_EQ(replies.size(), 1u) << "the page shows the wrong state: answered at once";
  EXPECT_EQ(replies[0].value, true);

  watch({{"composited", true}});
  EXPECT_EQ(replies.size(), 1u) << "nothing changed yet";
  shell.compositing_changed(false);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].value, false);
  shell.compositing_changed(true);
  EXPECT_EQ(replies.size(), 2u) << "a call is answered once";

  // A new page's call answers the one a closed page left waiting.
  watch({{"composited", true}});
  // This second call releases the first one with the current state, `true`, which makes three
  // replies. The change to `false` then answers only the call still waiting, which makes four.
  watch({{"composited", true}});
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[2].value, true);
  shell.compositing_changed(false);
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[3].value, false);

  // Bad arguments are answered at once with a failure. Removing that reply brings the count back
  // to four, so each round expects five.
  for (const json& bad : {json(nullptr), json::object(), json{{"composited", "yes"}}}) {
    watch(bad);
    ASSERT_EQ(replies.size(), 5u) << bad.dump();
    EXPECT_FALSE(replies.back().ok) << bad.dump();
    replies.pop_back();
  }
}

TEST_F(CommandsTest, SaveServerStoresNavigatesAndAnswers) {
  auto listener = testing::listen_on(AF_INET, 8);
  ASSERT_TRUE(listener);
  // An unrelated key, to show that saving the server keeps the rest of the file.
  write_settings(R"({"theme": "dark"})");
  const std::string typed = "  127.0.0.1:" + std::to_string(listener->port) + "/lovelace ";
  const std::string stored = "http://127.0.0.1:" + std::to_string(listener->port);

  const auto reply = call("save_server", {{"url", typed}});
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value, stored);
  // The navigation may be posted after the reply, so the test waits for a second URL beside the
  // setup page.
  drain_until([&] { return panel()->urls.size() > 1; });
  EXPECT_EQ(panel()->urls.back(), stored + "/kestrane?app=1");
  EXPECT_EQ(call("get_server").value, stored);
  EXPECT_EQ(read_settings(), (json{{"server", stored}, {"theme", "dark"}}));
}

TEST_F(CommandsTest, SaveServerRejections) {
  // Taking a free port and closing it again gives one where nothing should be listening, without
  // relying on a fixed number.
  std::uint16_t closed_port = 0;
  {
    auto listener = testing::listen_on(AF_INET, 1);
    ASSERT_TRUE(listener);
    closed_port = listener->port;
  }
  const std::pair<json, std::string> cases[] = {
      {{{"url", "   "}}, "invalid"},
      {{{"url", "ftp://10.0.0.5"}}, "invalid"},
      {{{"url", "127.0.0.1:" + std::to_string(closed_port)}}, "unreachable"},
  };
  for (const auto& [args, code] : cases) {
    const auto reply = call("save_server", args);
    EXPECT_FALSE(reply.ok) << args.dump();
    EXPECT_EQ(reply.value, code) << args.dump();
  }
  EXPECT_EQ(panel()->urls.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(CommandsTest, ArgumentsThatDoNotDecodeAreTheBridgesErrors) {
  // These fail while the arguments are decoded, with a text that begins `invalid argument`, unlike
  // the short codes for an address that decodes but is rejected.
  const std::pair<const char*, json> cases[] = {
      {"save_server", nullptr},
      {"save_server", {{"url", 5}}},
      {"set_window", {{"size", "huge"}}},
      {"set_window", {{"opacity", "0.8"}}},
      {"set_autostart", {{"enabled", "yes"}}},
      {"set_autostart", json::object()},
  };
  for (const auto& [command, args] : cases) {
    const auto reply = call(command, args);
    EXPECT_FALSE(reply.ok) << command << " " << args.dump();
    EXPECT_TRUE(reply.value.get<std::string>().starts_with("invalid argument")) << reply.value;
  }
  EXPECT_FALSE(std::filesystem::exists(settings_file()));
  // A `set_window` that had run would have shown the panel, so a hidden one proves that it was
  // stopped earlier.
  EXPECT_FALSE(panel()->visible);
}

TEST_F(CommandsTest, SetWindowWritesBothKeysAndShowsThePanelWithoutFocus) {
  struct Case {
    json args;
    const char* size;
    double opacity;
  };
  // The rows build on one another: `full` is stored as `wide` and stays through the rows that set
  // only the opacity. 0.1 is raised to 0.5, 2 is lowered to 1.0, and the empty object keeps both
  // values of the row before.
  const Case cases[] = {
      {{{"size", "full"}}, "wide", 1.0},
      {{{"opacity", 0.1}}, "wide", 0.5},
      {{{"opacity", 2}}, "wide", 1.0},
      {{{"size", "compact"}, {"opacity", 0.75}}, "compact", 0.75},
      {json::object(), "compact", 0.75},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(call("set_window", c.args).ok) << c.args.dump();
    EXPECT_EQ(read_settings(), (json{{"size", c.size}, {"opacity", c.opacity}})) << c.args.dump();
    EXPECT_TRUE(panel()->visible);
    EXPECT_FALSE(panel()->focused);
  }
  EXPECT_EQ(panel()->size, (shell::PhysicalSize{440, 760}));
  // The window takes its opacity in steps of 1/255: 0.75 × 255 = 191.25, which becomes 191. The
  // file keeps the 0.75.
  EXPECT_NEAR(panel()->opacity, 191.0 / 255, 1e-9);
}

TEST_F(CommandsTest, SetAutostartAnswersTheStateInForce) {
  EXPECT_EQ(call("set_autostart", {{"enabled", true}}).value, true);
  EXPECT_EQ(call("get_settings").value["autostart"], true);
  EXPECT_EQ(call("set_autostart", {{"enabled", false}}).value, false);
  // The reply is the state that holds after the attempt, so a refused request to enable answers
  // `false`, not the value asked for.
  shell.login.refuse = true;
  EXPECT_EQ(call("set_autostart", {{"enabled", true}}).value, false);
}

TEST_F(CommandsTest, ChangeServerKeepsTheServerAndClosesSettings) {
  app_state(shell).with([](AppState& s) { s.server = parse_server("http://10.0.0.5:8123"); });
  open_settings(shell);
  ASSERT_TRUE(shell.fake_window("settings"));
  EXPECT_EQ(call("change_server").value, nullptr);
  EXPECT_EQ(panel()->urls.back(), "kestrane://kestrane.invalid/setup.html");
  // `fake_window` gives null for a closed window. The assertion above has shown that it was open,
  // so null means closed here.
  EXPECT_FALSE(shell.fake_window("settings"));
  EXPECT_TRUE(panel()->visible);
  EXPECT_TRUE(panel()->focused);
  EXPECT_EQ(call("get_server").value, "http://10.0.0.5:8123");
}

TEST_F(CommandsTest, OpenDashboardGoesBackToTheStoredServerOnly) {
  const auto urls_before = panel()->urls.size();
  EXPECT_EQ(call("open_dashboard").value, nullptr);
  EXPECT_EQ(panel()->urls.size(), urls_before) << "no server: the setup page stays";

  write_settings(R"({"server": "http://10.0.0.5:8123", "size": "wide"})");
  app_state(shell).with([](AppState& s) { s.server = parse_server("http://10.0.0.5:8123"); });
  EXPECT_EQ(call("open_dashboard").value, nullptr);
  EXPECT_EQ(panel()->urls.back(), "http://10.0.0.5:8123/kestrane?app=1");
  EXPECT_EQ(read_settings(), (json{{"server", "http://10.0.0.5:8123"}, {"size", "wide"}}));
  EXPECT_EQ(call("get_server").value, "http://10.0.0.5:8123");
}

}  // namespace
}  // namespace kestrane

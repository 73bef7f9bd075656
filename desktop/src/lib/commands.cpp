/*
 * Answers the commands the pages send: the handler looks the name up in a fixed table and calls
 * the function found with the shell, the JSON arguments and a reply. Functions that take arguments
 * decode them before doing any work. Some answer before they return, while others copy the reply
 * into a callback or a spawned task and answer from there. The stored server and the window
 * settings come from the shared AppState, which is reached through `with`.
 */
#include "src/lib/commands.h"

#include <map>

#include "src/lib/app_access.h"
#include "src/lib/build_identity.h"
#include "src/lib/command_args.h"
#include "src/lib/compositing.h"
#include "src/lib/save_server.h"
#include "src/lib/settings_rules.h"
#include "src/lib/shortcut.h"
#include "src/lib/start_page.h"
#include "src/lib/update_service.h"
#include "src/lib/window_settings.h"

namespace kestrane {
namespace {

using shell::CommandReply;
using shell::Reply;
using Json = nlohmann::json;
using Command = void (*)(shell::Shell&, const Json&, Reply&);

// Gives `get_server` and `get_settings` the same JSON for the server: its stored form, or null
// when none is stored.
nlohmann::ordered_json server_or_null(const std::optional<ServerAddress>& server) {
  if (!server)
    return nullptr;
  return server->stored_form();
}

// Runs the command with its decoded arguments, or rejects with the bridge's argument error.
template <class Args, class Run>
void with_args(const char* command, const Decoded<Args>& decoded, Reply& reply, Run&& run) {
  if (const auto* error = std::get_if<ArgumentError>(&decoded)) {
    reply(CommandReply::reject(shell::argument_error(command, error->argument, error->reason)));
    return;
  }
  run(std::get<Args>(decoded));
}

void get_server(shell::Shell& shell, const Json&, Reply& reply) {
  // The lambda returns a copy, so the reply is made from it after `with` has ended.
  const auto server = app_state(shell).with([](AppState& s) { return s.server; });
  reply(CommandReply::resolve(server_or_null(server)));
}

void save_server_command(shell::Shell& shell, const Json& args, Reply& reply) {
  with_args("save_server", decode_save_server(args), reply, [&](const SaveServerArgs& decoded) {
    // The callback captures its own copy of the reply, because the one referred to here belongs to
    // the handler call and ends with it.
    save_server(shell, decoded.url, [reply](SaveServerOutcome outcome) {
      // `value` serves both ways: it is the result when `ok` is set and the error otherwise.
      reply(outcome.ok ? CommandReply::resolve(outcome.value)
                       : CommandReply::reject(outcome.value));
    });
  });
}

void change_server_command(shell::Shell& shell, const Json&, Reply& reply) {
  change_server(shell);
  reply(CommandReply::resolve(nullptr));
}

// The way back from the setup page: the stored server's dashboard again, the server unchanged.
// Without a stored server there is nothing to go back to and the setup page stays.
void open_dashboard(shell::Shell& shell, const Json&, Reply& reply) {
  const auto server = app_state(shell).with([](AppState& s) { return s.server; });
  if (server)
    navigate_panel(shell, dashboard_url(*server));
  reply(CommandReply::resolve(nullptr));
}

void get_settings(shell::Shell& shell, const Json&, Reply& reply) {
  // An ordered object keeps its members in the order in which they are assigned below.
  nlohmann::ordered_json record;
  // One `with` reads the whole group, so server, size and opacity belong to the same moment.
  app_state(shell).with([&](AppState& s) {
    record["server"] = server_or_null(s.server);
    record["size"] = size_text(s.wide);
    record["opacity"] = s.opacity;
    // When the login item gives no answer, autostart is reported as off.
    record["autostart"] = shell.login_item().is_enabled().value_or(false);
    // Until the state holds a trigger of its own, the fixed display text stands in for it.
    record["shortcut"] = s.shortcut_trigger.value_or(kShortcutDisplayText);
  });
  record["version"] = std::string(build_version());
  record["composited"] = shell.is_composited();
  reply(CommandReply::resolve(std::move(record)));
}

void set_window_command(shell::Shell& shell, const Json& args, Reply& reply) {
  with_args("set_window", decode_set_window(args), reply, [&](const SetWindowArgs& decoded) {
    // An argument the page left out arrives as an empty optional and is passed on that way: a call
    // with only `opacity` hands over no choice of width.
    set_window(shell, decoded.wide, decoded.opacity,
               [reply] { reply(CommandReply::resolve(nullptr)); });
  });
}

void set_autostart(shell::Shell& shell, const Json& args, Reply& reply) {
  with_args("set_autostart", decode_set_autostart(args), reply,
            [&](const SetAutostartArgs& decoded) {
              shell::LoginItem& item = shell.login_item();
              if (decoded.enabled) {
                item.enable();
              } else {
                item.disable();
              }
              // Asks the login item again instead of echoing the request, so a page that asked for
              // true gets false if the item is not enabled afterwards.
              reply(CommandReply::resolve(item.is_enabled().value_or(false)));
            });
}

void watch_compositing(shell::Shell& shell, const Json& args, Reply& reply) {
  with_args("watch_compositing", decode_watch_compositing(args), reply,
            [&](const WatchCompositingArgs& decoded) {
              // The callee takes the reply by value and stores it while the screen still matches
              // `composited`, so the page's call can stay open long after this function returns.
              wait_for_compositing_change(shell, decoded.composited, reply);
            });
}

void check_update(shell::Shell& shell, const Json&, Reply& reply) {
  // The task has its own copy of the reply but only a reference to the shell, which must therefore
  // outlive it.
  shell.runtime().spawn(
      [&shell, reply] { reply(CommandReply::resolve(status_json(check_and_download(shell)))); });
}

// The installation waits for the system's package installer, so it runs off the main thread.
// The page's promise settles with null when nothing was installed; after an installation the
// program restarts and it never settles.
void install_update(shell::Shell& shell, const Json&, Reply& reply) {
  shell.runtime().spawn([&shell, reply] {
    if (!install_pending(shell))
      reply(CommandReply::resolve(nullptr));
  });
}

// Built on the first call and shared from then on. Both the announced names and the lookup come
// from this table, so one entry here is enough to add a command.
const std::map<std::string, Command, std::less<>>& command_table() {
  static const std::map<std::string, Command, std::less<>> table = {
      {"get_server", get_server},
      {"save_server", save_server_command},
      {"change_server", change_server_command},
      {"open_dashboard", open_dashboard},
      {"get_settings", get_settings},
      {"set_window", set_window_command},
      {"set_autostart", set_autostart},
      {"watch_compositing", watch_compositing},
      {"check_update", check_update},
      {"install_update", install_update},
  };
  return table;
}

}  // namespace

shell::Commands make_commands(shell::Shell& shell) {
  shell::Commands commands;
  for (const auto& [name, run] : command_table())
    commands.names.insert(name);
  // The handler keeps a reference to the shell, so the shell must outlive the returned commands.
  commands.handler = [&shell](const std::string& command, const Json& args, Reply reply) {
    const auto& table = command_table();
    const auto it = table.find(command);
    // A name outside the table still gets an answer, a rejection, so the page's call does not
    // hang.
    if (it == table.end()) {
      reply(CommandReply::reject(shell::unknown_command_error(command)));
      return;
    }
    it->second(shell, args, reply);
  };
  return commands;
}

}  // namespace kestrane

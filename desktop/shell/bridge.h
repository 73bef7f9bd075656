#pragma once

#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrane::shell {

struct CommandReply {
  bool ok = true;
  nlohmann::ordered_json value;  // the result, or the error value the promise rejects with

  static CommandReply resolve(nlohmann::ordered_json v) { return {true, std::move(v)}; }
  static CommandReply reject(nlohmann::ordered_json v) { return {false, std::move(v)}; }
};

// Settles the page's promise. Callable once, from any thread.
using Reply = std::function<void(CommandReply)>;

// The application's command handler: runs the named command or replies with the bridge's own
// error for a name it does not know.
using CommandHandler =
    std::function<void(const std::string& command, const nlohmann::json& args, Reply reply)>;

// The commands the application answers, by name, and the handler that runs them.
struct Commands {
  std::set<std::string> names;
  CommandHandler handler;
};

// The bridge's own error texts for the application's commands.
std::string unknown_command_error(const std::string& command);
std::string argument_error(const std::string& command, const std::string& argument,
                           const std::string& reason);

}  // namespace kestrane::shell

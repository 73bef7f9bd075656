#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrane {

// Why an argument did not decode: its name and the reason.
struct ArgumentError {
  std::string argument;
  std::string reason;
};

template <class T>
using Decoded = std::expected<T, ArgumentError>;

struct SaveServerArgs {
  std::string url;
};

struct SetWindowArgs {
  std::optional<bool> wide;
  std::optional<double> opacity;
};

struct SetAutostartArgs {
  bool enabled = false;
};

struct WatchCompositingArgs {
  bool composited = false;
};

// Arguments arrive as one JSON object; an absent or null argument was not given, members of
// other names are ignored.
Decoded<SaveServerArgs> decode_save_server(const nlohmann::json& args);
Decoded<SetWindowArgs> decode_set_window(const nlohmann::json& args);
Decoded<SetAutostartArgs> decode_set_autostart(const nlohmann::json& args);
Decoded<WatchCompositingArgs> decode_watch_compositing(const nlohmann::json& args);

}  // namespace kestrane

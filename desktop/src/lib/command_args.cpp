#include "src/lib/command_args.h"

namespace kestrane {
namespace {

// The member, or nothing when it is absent or null; an error when args is not an object.
std::variant<std::optional<nlohmann::json>, ArgumentError> member(const nlohmann::json& args,
                                                                  const std::string& name) {
  if (args.is_null())
    return std::optional<nlohmann::json>();
  if (!args.is_object())
    return ArgumentError{name, "the arguments are not an object"};
  const auto it = args.find(name);
  if (it == args.end() || it->is_null())
    return std::optional<nlohmann::json>();
  return std::optional<nlohmann::json>(*it);
}

}  // namespace

Decoded<SaveServerArgs> decode_save_server(const nlohmann::json& args) {
  auto url = member(args, "url");
  if (auto* error = std::get_if<ArgumentError>(&url))
    return *error;
  const auto& value = std::get<0>(url);
  if (!value)
    return ArgumentError{"url", "missing required key url"};
  if (!value->is_string())
    return ArgumentError{"url", "expected a string"};
  return SaveServerArgs{value->get<std::string>()};
}

Decoded<SetWindowArgs> decode_set_window(const nlohmann::json& args) {
  SetWindowArgs decoded;
  auto size = member(args, "size");
  if (auto* error = std::get_if<ArgumentError>(&size))
    return *error;
  if (const auto& value = std::get<0>(size)) {
    if (!value->is_string())
      return ArgumentError{"size", "expected \"compact\", \"wide\" or \"full\""};
    const auto& text = value->get_ref<const std::string&>();
    if (text == "compact") {
      decoded.wide = false;
    } else if (text == "wide" || text == "full") {
      decoded.wide = true;
    } else {
      return ArgumentError{"size", "expected \"compact\", \"wide\" or \"full\""};
    }
  }
  auto opacity = member(args, "opacity");
  if (auto* error = std::get_if<ArgumentError>(&opacity))
    return *error;
  if (const auto& value = std::get<0>(opacity)) {
    if (!value->is_number())
      return ArgumentError{"opacity", "expected a number"};
    decoded.opacity = value->get<double>();
  }
  return decoded;
}

Decoded<SetAutostartArgs> decode_set_autostart(const nlohmann::json& args) {
  auto enabled = member(args, "enabled");
  if (auto* error = std::get_if<ArgumentError>(&enabled))
    return *error;
  const auto& value = std::get<0>(enabled);
  if (!value)
    return ArgumentError{"enabled", "missing required key enabled"};
  if (!value->is_boolean())
    return ArgumentError{"enabled", "expected a boolean"};
  return SetAutostartArgs{value->get<bool>()};
}

}  // namespace kestrane

/*
 * Turns the JSON arguments of commands into typed structs, or into an error that names the
 * argument and the reason. Each decoder checks the overall shape first, then fetches members and
 * tests their type before converting, because the JSON library throws on a mismatched get. The
 * first problem found ends the decoding, and members nobody asks for are ignored.
 */
#include "src/lib/command_args.h"

namespace kestrane {
namespace {

std::unexpected<ArgumentError> refused(std::string argument, std::string reason) {
  return std::unexpected(ArgumentError{std::move(argument), std::move(reason)});
}

// Arguments are one JSON object; null stands for no arguments at all.
std::expected<void, ArgumentError> check_object(const nlohmann::json& args, const char* first) {
  // Null passes here, so a decoder with a required key reports that key as missing instead.
  // `first` is merely the argument name put into the error.
  if (args.is_null() || args.is_object())
    return {};
  return refused(first, "the arguments are not an object");
}

// The member, or nothing when it is absent or null.
std::optional<nlohmann::json> member(const nlohmann::json& args, const std::string& name) {
  if (!args.is_object())
    return std::nullopt;
  const auto it = args.find(name);
  if (it == args.end() || it->is_null())
    return std::nullopt;
  // Returns a copy, so the result does not depend on the lifetime of `args`.
  return *it;
}

}  // namespace

Decoded<SaveServerArgs> decode_save_server(const nlohmann::json& args) {
  if (auto object = check_object(args, "url"); !object)
    return std::unexpected(object.error());
  const auto url = member(args, "url");
  if (!url)
    return refused("url", "missing required key url");
  if (!url->is_string())
    return refused("url", "expected a string");
  return SaveServerArgs{url->get<std::string>()};
}

Decoded<SetWindowArgs> decode_set_window(const nlohmann::json& args) {
  if (auto object = check_object(args, "size"); !object)
    return std::unexpected(object.error());
  // Both members are optional: {"opacity": 0.5} leaves `wide` as the struct initialises it, and
  // null arguments leave both fields so.
  SetWindowArgs decoded;
  if (const auto size = member(args, "size")) {
    // Points into `size`, which lives until the end of this if. A value that is not a string
    // leaves it null and is refused below like an unknown word.
    const std::string* text = size->is_string() ? &size->get_ref<const std::string&>() : nullptr;
    if (text && *text == "compact") {
      decoded.wide = false;
    } else if (text && (*text == "wide" || *text == "full")) {
      decoded.wide = true;
    } else {
      return refused("size", "expected \"compact\", \"wide\" or \"full\"");
    }
  }
  if (const auto opacity = member(args, "opacity")) {
    if (!opacity->is_number())
      return refused("opacity", "expected a number");
    // The range is not checked here: 1.5 is passed on as it is, and an integer 1 becomes 1.0.
    decoded.opacity = opacity->get<double>();
  }
  return decoded;
}

Decoded<SetAutostartArgs> decode_set_autostart(const nlohmann::json& args) {
  if (auto object = check_object(args, "enabled"); !object)
    return std::unexpected(object.error());
  const auto enabled = member(args, "enabled");
  if (!enabled)
    return refused("enabled", "missing required key enabled");
  // Nothing is coerced: 1 and "true" are both refused.
  if (!enabled->is_boolean())
    return refused("enabled", "expected a boolean");
  return SetAutostartArgs{enabled->get<bool>()};
}

Decoded<WatchCompositingArgs> decode_watch_compositing(const nlohmann::json& args) {
  if (auto object = check_object(args, "composited"); !object)
    return std::unexpected(object.error());
  const auto composited = member(args, "composited");
  if (!composited)
    return refused("composited", "missing required key composited");
  if (!composited->is_boolean())
    return refused("composited", "expected a boolean");
  return WatchCompositingArgs{composited->get<bool>()};
}

}  // namespace kestrane

/*
 * Builds Sway requests and decodes replies as plain byte strings, leaving the socket to the
 * caller. A request is framed by sway_message; for incoming bytes, sway_header gives the payload's
 * length and type, and the payload then goes to the matching JSON reader. JSON is parsed with
 * exceptions off and each member's type is checked before use, so a malformed payload ends in an
 * empty result.
 */
#include "shell/support/sway_ipc.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace kestrane::shell {
namespace {

// Six bytes with no terminator; the two 32-bit fields after it bring the header to
// kSwayHeaderSize, 6 + 4 + 4 = 14.
constexpr std::string_view kMagic = "i3-ipc";

std::optional<Area> rect_of(const nlohmann::json& node) {
  const auto rect = node.find("rect");
  if (rect == node.end() || !rect->is_object())
    return std::nullopt;
  Area area;
  // Each key is paired with the member it fills, so all four pass the same checks; one missing,
  // fractional or out-of-range number rejects the whole rectangle.
  for (auto [name, field] : {std::pair{"x", &area.x}, std::pair{"y", &area.y},
                             std::pair{"width", &area.width}, std::pair{"height", &area.height}}) {
    const auto value = rect->find(name);
    if (value == rect->end() || !value->is_number_integer())
      return std::nullopt;
    const auto number = value->get<std::int64_t>();
    if (number < INT32_MIN || number > INT32_MAX)
      return std::nullopt;
    *field = static_cast<int>(number);
  }
  return area;
}

// Absent and non-string members both read as empty, which sway_workspace_area treats as having no
// output name.
std::string string_member(const nlohmann::json& node, const char* name) {
  const auto value = node.find(name);
  return value != node.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool true_member(const nlohmann::json& node, const char* name) {
  const auto value = node.find(name);
  return value != node.end() && value->is_boolean() && value->get<bool>();
}

}  // namespace

std::string sway_message(std::uint32_t type, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string message(kMagic);
  // Copying the integer's own bytes keeps the machine's byte order that the protocol wants. A
  // two-byte payload gives a message of 14 + 2 = 16 bytes.
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&type), sizeof type);
  message.append(payload);
  return message;
}

std::optional<SwayHeader> sway_header(std::string_view bytes) {
  if (bytes.size() < kSwayHeaderSize || bytes.substr(0, kMagic.size()) != kMagic)
    return std::nullopt;
  SwayHeader header;
  // The length starts at offset 6, which need not be aligned for a 32-bit read, so it is copied
  // out.
  std::memcpy(&header.length, bytes.data() + kMagic.size(), sizeof header.length);
  std::memcpy(&header.type, bytes.data() + kMagic.size() + sizeof header.length,
              sizeof header.type);
  if (header.length > kSwayMaxPayload)
    return std::nullopt;
  return header;
}

std::optional<SwayWindowChange> sway_x11_window_change(std::string_view payload) {
  // With false as the last argument a syntax error yields a discarded value, which is not an
  // object, instead of an exception.
  const auto event = nlohmann::json::parse(payload, nullptr, false);
  if (!event.is_object())
    return std::nullopt;
  const auto change = event.find("change");
  const auto container = event.find("container");
  if (change == event.end() || !change->is_string() || container == event.end() ||
      !container->is_object()) {
    return std::nullopt;
  }
  const auto id = container->find("id");
  const auto window = container->find("window");
  // The parser stores non-negative integers as unsigned, so a null or negative window ends here,
  // while the container id may have either sign.
  if (id == container->end() || !id->is_number_integer() || window == container->end() ||
      !window->is_number_unsigned() || window->get<std::uint64_t>() > UINT32_MAX) {
    return std::nullopt;
  }
  return SwayWindowChange{change->get<std::string>(), id->get<std::int64_t>(),
                          static_cast<std::uint32_t>(window->get<std::uint64_t>())};
}

std::optional<Area> sway_workspace_area(std::string_view outputs, std::string_view workspaces,
                                        const Area& output) {
  const auto output_list = nlohmann::json::parse(outputs, nullptr, false);
  const auto workspace_list = nlohmann::json::parse(workspaces, nullptr, false);
  if (!output_list.is_array() || !workspace_list.is_array())
    return std::nullopt;
  std::string name;
  for (const auto& candidate : output_list) {
    // A candidate without a usable rectangle gives nullopt, which never equals an Area. If several
    // active outputs share the rectangle, the last one's name is used.
    if (candidate.is_object() && true_member(candidate, "active") && rect_of(candidate) == output)
      name = string_member(candidate, "name");
  }
  if (name.empty())
    return std::nullopt;
  for (const auto& workspace : workspace_list) {
    if (workspace.is_object() && true_member(workspace, "visible") &&
        string_member(workspace, "output") == name) {
      return rect_of(workspace);
    }
  }
  return std::nullopt;
}

// Container 7 at (-20, 30) gives "[con_id=7] move absolute position -20 px 30 px".
std::string sway_move_command(std::int64_t container, std::int32_t x, std::int32_t y) {
  return "[con_id=" + std::to_string(container) + "] move absolute position " + std::to_string(x) +
         " px " + std::to_string(y) + " px";
}

}  // namespace kestrane::shell

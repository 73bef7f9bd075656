#include "shell/support/sway_ipc.h"

#include <cstring>

#include <nlohmann/json.hpp>

namespace kestrane::shell {
namespace {

constexpr std::string_view kMagic = "i3-ipc";

}  // namespace

std::string sway_message(std::uint32_t type, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::string message(kMagic);
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&type), sizeof type);
  message.append(payload);
  return message;
}

std::optional<SwayHeader> sway_header(std::string_view bytes) {
  if (bytes.size() < kSwayHeaderSize || bytes.substr(0, kMagic.size()) != kMagic)
    return std::nullopt;
  SwayHeader header;
  std::memcpy(&header.length, bytes.data() + kMagic.size(), sizeof header.length);
  std::memcpy(&header.type, bytes.data() + kMagic.size() + sizeof header.length,
              sizeof header.type);
  if (header.length > kSwayMaxPayload)
    return std::nullopt;
  return header;
}

std::optional<SwayWindowChange> sway_x11_window_change(std::string_view payload) {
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
  if (id == container->end() || !id->is_number_integer() || window == container->end() ||
      !window->is_number_unsigned() || window->get<std::uint64_t>() > UINT32_MAX) {
    return std::nullopt;
  }
  return SwayWindowChange{change->get<std::string>(), id->get<std::int64_t>(),
                          static_cast<std::uint32_t>(window->get<std::uint64_t>())};
}

std::string sway_move_command(std::int64_t container, std::int32_t x, std::int32_t y) {
  return "[con_id=" + std::to_string(container) + "] move absolute position " + std::to_string(x) +
         " px " + std::to_string(y) + " px";
}

}  // namespace kestrane::shell

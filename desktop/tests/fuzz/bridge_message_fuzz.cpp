// Any bytes as the body of a bridge request: read as a message, checked against the compiled-in
// capability and dispatched to the commands' argument decoders. The first byte picks the caller,
// so admitted and refused callers are both covered. Every call gets exactly one reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/support/access_documents.h"
#include "shell/support/bridge_dispatch.h"
#include "shell/support/capability.h"
#include "src/lib/command_args.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using kestrane::shell::CommandReply;

// The argument decoding of each command; the commands' effects (network, files) stay out.
void decode_only(const std::string& command, const nlohmann::json& args,
                 kestrane::shell::Reply reply) {
  bool decoded = true;
  if (command == "save_server") {
    decoded = kestrane::decode_save_server(args).has_value();
  } else if (command == "set_window") {
    decoded = kestrane::decode_set_window(args).has_value();
  } else if (command == "set_autostart") {
    decoded = kestrane::decode_set_autostart(args).has_value();
  }
  reply(decoded ? CommandReply::resolve(nullptr) : CommandReply::reject("invalid argument"));
}

const kestrane::shell::AccessControl& access() {
  static const auto loaded = kestrane::shell::load_access_control(
      kestrane::shell::permissions_json(), kestrane::shell::capability_json());
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  static const kestrane::shell::Commands commands{
      {"get_server", "save_server", "change_server", "get_settings", "set_window", "set_autostart"},
      decode_only};
  static constexpr std::pair<const char*, const char*> kCallers[] = {
      {"main", "kestrane://kestrane.invalid"},
      {"settings", "kestrane://kestrane.invalid"},
      {"main", "http://127.0.0.1:8123"},
      {"other", "kestrane://kestrane.invalid"},
  };
  const auto& [label, origin] = kCallers[data[0] % std::size(kCallers)];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto message = kestrane::shell::parse_bridge_message(body);
  if (!message)
    return 0;
  int replies = 0;
  kestrane::shell::dispatch_call(*access().capability, commands,
                                 {label, origin, message->command, message->args},
                                 [&replies](CommandReply) { ++replies; });
  FUZZ_CHECK(replies == 1);
  return 0;
}

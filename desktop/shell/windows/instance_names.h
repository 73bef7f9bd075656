#pragma once

#include <cstdint>
#include <string>

namespace kestrane::shell::windows {

// The names a running instance is found by: a mutex in the session's own namespace, and a pipe
// (pipe names are machine-wide) that also names the session, so that users of other sessions
// never reach each other's instance.
struct InstanceNames {
  std::wstring mutex;
  std::wstring pipe;
  friend bool operator==(const InstanceNames&, const InstanceNames&) = default;
};

InstanceNames instance_names(const std::wstring& identifier, std::uint32_t session_id);

// What a second start writes to the running instance's pipe.
inline constexpr char kSecondLaunchMessage[] = "second-launch";

}  // namespace kestrane::shell::windows

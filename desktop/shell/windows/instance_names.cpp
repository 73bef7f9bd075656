/*
 * Builds both names from one identifier; only the pipe's ends in the session number, such as
 * ".instance.2" for session 2.
 */
#include "shell/windows/instance_names.h"

namespace kestrane::shell::windows {

InstanceNames instance_names(const std::wstring& identifier, std::uint32_t session_id) {
  const std::wstring session = std::to_wstring(session_id);
  return {L"Local\\" + identifier + L".instance",
          L"\\\\.\\pipe\\" + identifier + L".instance." + session};
}

}  // namespace kestrane::shell::windows

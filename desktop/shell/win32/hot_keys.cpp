/*
 * Registers global key combinations on the MainThread window and leads each WM_HOTKEY back to its
 * handler. The id passed to RegisterHotKey comes back as the message's wparam and is the key into
 * handlers_. Registrations last until the object is destroyed.
 */
#include "shell/win32/hot_keys.h"

#include "shell/support/accelerator.h"
#include "shell/win32/system_error.h"
#include "shell/windows/hot_key.h"

namespace kestrane::shell::win32 {

HotKeys::HotKeys(MainThread& main) : main_(main) {
  main_.on_message(WM_HOTKEY, [this](WPARAM wparam, LPARAM) {
    const auto it = handlers_.find(static_cast<int>(wparam));
    if (it == handlers_.end())
      return;
    // The copy keeps the callable alive for the whole call, whatever the handler does to the map.
    const auto handler = it->second;
    handler(ShortcutReport{true});
  });
}

HotKeys::~HotKeys() {
  for (const auto& [id, handler] : handlers_)
    ::UnregisterHotKey(main_.window(), id);
}

Outcome HotKeys::add(const std::string& accelerator,
                     std::function<void(const ShortcutReport&)> handler) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed)
    return std::unexpected("the key combination does not parse");
  const auto key = windows::hot_key_for(*parsed);
  if (!key)
    return std::unexpected("the key " + parsed->key + " cannot be a global shortcut");
  // An id is used up even when registration fails: if id 1 is refused, the next call tries 2.
  const int id = next_id_++;
  // RegisterHotKey refuses a window of another thread, so this has to run on the thread that
  // created the window.
  if (!::RegisterHotKey(main_.window(), id, key->modifiers | windows::kModNoRepeat,
                        key->virtual_key)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_HOTKEY_ALREADY_REGISTERED)
      return std::unexpected("another program holds the key combination");
    return std::unexpected(system_error_text(error));
  }
  // Stored only after Windows accepted the key, so the destructor unregisters just the ids that
  // are really held.
  handlers_[id] = std::move(handler);
  return {};
}

}  // namespace kestrane::shell::win32

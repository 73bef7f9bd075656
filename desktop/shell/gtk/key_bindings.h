#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <vector>

#include "shell/support/accelerator.h"
#include "shell/window_shell.h"

namespace kestrane::shell::gtk {

// The key combination a key press makes, in the terms of the accelerator syntax; nothing for a
// key that types no visible character of its own (a modifier, an arrow, a function key).
std::optional<Accelerator> pressed_accelerator(const GdkEventKey& event);

// Runs the binding whose combination the key press makes; true when one ran.
bool run_key_binding(const std::vector<KeyBinding>& bindings, const GdkEventKey& event);

}  // namespace kestrane::shell::gtk

#include "shell/gtk/x11_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>

#include "shell/support/accelerator.h"

namespace kestrane::shell::gtk {
namespace {

// A grab is made for every state of the lock keys, so the combination works whatever they are.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

std::string x_error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof(text));
  return text;
}

}  // namespace

X11Shortcuts::~X11Shortcuts() {
  if (filtering_)
    gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
}

Outcome X11Shortcuts::add(const std::string& accelerator,
                          std::function<void(const ShortcutReport&)> handler) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed)
    return std::unexpected("the accelerator " + accelerator + " does not parse");
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display))
    return std::unexpected("global shortcuts need an X11 display");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);

  const KeySym keysym = XStringToKeysym(parsed->key == "," ? "comma" : parsed->key.c_str());
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0)
    return std::unexpected("no key for " + parsed->key);
  unsigned modifiers = 0;
  if (parsed->control)
    modifiers |= ControlMask;
  if (parsed->alt)
    modifiers |= Mod1Mask;
  if (parsed->shift)
    modifiers |= ShiftMask;
  if (parsed->super)
    modifiers |= Mod4Mask;

  const ::Window root = DefaultRootWindow(display);
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned lock : kLockVariants) {
    XGrabKey(display, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned lock : kLockVariants)
      XUngrabKey(display, keycode, modifiers | lock, root);
    XSync(display, False);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    return std::unexpected(x_error_text(display, error));
  }

  // A held key repeats as presses without releases instead of press-release pairs.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  bindings_.push_back({keycode, modifiers, std::move(handler)});
  if (!filtering_) {
    gdk_window_add_filter(gdk_get_default_root_window(), filter, this);
    filtering_ = true;
  }
  return {};
}

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* shortcuts = static_cast<X11Shortcuts*>(self);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease)
    return GDK_FILTER_CONTINUE;
  const XKeyEvent& key = event->xkey;
  for (auto& binding : shortcuts->bindings_) {
    if (key.keycode != binding.keycode)
      continue;
    const bool pressed = event->type == KeyPress;
    if (!pressed && binding.held) {
      // The release ends the combination whatever modifiers are still down.
      binding.held = false;
      binding.handler(ShortcutReport{false});
      return GDK_FILTER_REMOVE;
    }
    if ((key.state & kRelevantModifiers) != binding.modifiers)
      continue;
    if (pressed && binding.held)
      return GDK_FILTER_REMOVE;
    binding.held = pressed;
    binding.handler(ShortcutReport{pressed});
    return GDK_FILTER_REMOVE;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace kestrane::shell::gtk

/*
 * Keeps global shortcuts as passive key grabs on the X root window. Adding one resolves its keysym
 * to a keycode, grabs that, stores a binding and installs one GDK event filter shared by all
 * bindings. The filter sends key events to the matching binding's handler, and on a keymap or
 * layout change looks every keysym up again and moves the grabs whose keycode changed. A binding
 * whose key cannot be grabbed again is dropped and its lost callback is called.
 */
#include "shell/gtk/x11_shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>

#include "shell/gtk/x11_keymap.h"
#include "shell/support/accelerator.h"

namespace kestrane::shell::gtk {
namespace {

// A grab is made for every state of the lock keys, so the combination works whatever they are.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
// Lock bits are left out of the comparison: Control with Num Lock on arrives as 4 | 16 = 20, and
// masking leaves 4, which equals the binding's ControlMask.
constexpr unsigned kRelevantModifiers = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;

std::string x_error_text(Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof(text));
  return text;
}

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

void ungrab(GdkDisplay* gdk_display, unsigned keycode, unsigned modifiers) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  gdk_x11_display_error_trap_push(gdk_display);
  // Grabs are keyed by exact modifier state, so each lock variant is released separately, with the
  // same keycode and modifiers that were grabbed.
  for (unsigned lock : kLockVariants)
    XUngrabKey(display, static_cast<int>(keycode), modifiers | lock, DefaultRootWindow(display));
  XSync(display, False);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

// Grabs every lock variant or none: on an error the variants already grabbed are let go.
Outcome grab(GdkDisplay* gdk_display, unsigned keycode, unsigned modifiers) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned lock : kLockVariants) {
    // With owner_events False, key events are reported on the root window even when one of our own
    // windows has the focus; handle_key relies on that.
    XGrabKey(display, static_cast<int>(keycode), modifiers | lock, DefaultRootWindow(display),
             False, GrabModeAsync, GrabModeAsync);
  }
  // XGrabKey has no reply: a combination held by another client shows only as a later error, which
  // the sync brings in while the trap is set.
  XSync(display, False);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error == 0)
    return {};
  // The trap gives one error code and not which variant failed, so all four are released.
  ungrab(gdk_display, keycode, modifiers);
  return std::unexpected(x_error_text(display, error));
}

// Sets only bits that are in kRelevantModifiers, as handle_key compares the masked event state
// with this value for equality.
unsigned x_modifiers(const Accelerator& accelerator) {
  unsigned modifiers = 0;
  if (accelerator.control)
    modifiers |= ControlMask;
  if (accelerator.alt)
    modifiers |= Mod1Mask;
  if (accelerator.shift)
    modifiers |= ShiftMask;
  if (accelerator.super)
    modifiers |= Mod4Mask;
  return modifiers;
}

}  // namespace

X11Shortcuts::~X11Shortcuts() {
  if (filtering_)
    gdk_window_remove_filter(nullptr, filter, this);
}

Outcome X11Shortcuts::add(const std::string& accelerator,
                          std::function<void(const ShortcutReport&)> handler,
                          std::function<void(const std::string& error)> lost) {
  const auto parsed = parse_accelerator(accelerator);
  if (!parsed)
    return std::unexpected("the accelerator " + accelerator + " does not parse");
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display)
    return std::unexpected("global shortcuts need an X11 display");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);

  const KeySym keysym = XStringToKeysym(keysym_name(*parsed).c_str());
  // NoSymbol also fills empty keymap entries, so looking it up could match an unrelated key.
  const unsigned keycode = keysym == NoSymbol ? 0 : keycode_typing(display, keysym);
  if (keycode == 0)
    return std::unexpected("no key for " + parsed->key);
  const unsigned modifiers = x_modifiers(*parsed);
  // Nothing is stored before the grab succeeds, so a refused shortcut leaves no binding behind.
  if (auto grabbed = grab(gdk_display, keycode, modifiers); !grabbed)
    return grabbed;

  // A held key repeats as presses without releases instead of press-release pairs.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  bindings_.push_back(
      {accelerator, keysym, keycode, modifiers, std::move(handler), std::move(lost)});
  start_filtering();
  return {};
}

void X11Shortcuts::remove(const std::string& accelerator) {
  const auto binding = std::ranges::find(bindings_, accelerator, &Binding::accelerator);
  if (binding == bindings_.end())
    return;
  if (GdkDisplay* gdk_display = x11_display())
    ungrab(gdk_display, binding->keycode, binding->modifiers);
  bindings_.erase(binding);
}

void X11Shortcuts::start_filtering() {
  if (filtering_)
    return;
  // Called from add once it has found an X11 display, so the display is not null here.
  Display* display = GDK_DISPLAY_XDISPLAY(x11_display());
  int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  // GDK already asks the server for XKB's keymap and layout events; they reach every filter.
  if (XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor))
    xkb_event_ = event_base + XkbEventCode;
  gdk_window_add_filter(nullptr, filter, this);
  filtering_ = true;
}

GdkFilterReturn X11Shortcuts::filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* shortcuts = static_cast<X11Shortcuts*>(self);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == KeyPress || event->type == KeyRelease)
    return shortcuts->handle_key(*event) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
  if (event->type == shortcuts->xkb_event_) {
    const auto* xkb = reinterpret_cast<const XkbEvent*>(event);
    // State events also report plain modifier changes; only a change of group can alter which key
    // types a keysym.
    const bool layout_switched =
        xkb->any.xkb_type == XkbStateNotify && (xkb->state.changed & XkbGroupStateMask) != 0;
    if (xkb->any.xkb_type == XkbNewKeyboardNotify || xkb->any.xkb_type == XkbMapNotify ||
        layout_switched)
      shortcuts->follow_keymap();
  }
  return GDK_FILTER_CONTINUE;
}

bool X11Shortcuts::handle_key(const XEvent& event) {
  const XKeyEvent& key = event.xkey;
  // Grabbed keys arrive on the root window; keys typed into our own windows go on to GTK.
  if (key.window != key.root)
    return false;
  for (auto& binding : bindings_) {
    if (key.keycode != binding.keycode)
      continue;
    const bool pressed = event.type == KeyPress;
    // For Control+K with Control let go first, K's release arrives without ControlMask; held still
    // matches it to its press, so this test comes before the modifier comparison.
    if (!pressed && binding.held) {
      // The release ends the combination whatever modifiers are still down.
      binding.held = false;
      binding.handler(ShortcutReport{false});
      return true;
    }
    // The search goes on, since another binding may use the same key with other modifiers.
    if ((key.state & kRelevantModifiers) != binding.modifiers)
      continue;
    // An auto-repeated press is consumed without a second report.
    if (pressed && binding.held)
      return true;
    binding.held = pressed;
    binding.handler(ShortcutReport{pressed});
    return true;
  }
  return false;
}

void X11Shortcuts::follow_keymap() {
  GdkDisplay* gdk_display = x11_display();
  if (!gdk_display)
    return;
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  std::vector<std::function<void()>> losses;
  std::erase_if(bindings_, [&](Binding& binding) {
    const unsigned keycode = keycode_typing(display, binding.keysym);
    // Grabs go by keycode, so one that still types the keysym stays in place, along with its held
    // state.
    if (keycode == binding.keycode)
      return false;
    ungrab(gdk_display, binding.keycode, binding.modifiers);
    // The old key's release would not match the new keycode; a held left true would make the next
    // press look like a repeat.
    binding.held = false;
    // Keycode 0 must not reach grab: XGrabKey takes it as AnyKey and would grab the whole
    // keyboard.
    auto grabbed = keycode == 0 ? Outcome(std::unexpected("no key types it in this keymap"))
                                : grab(gdk_display, keycode, binding.modifiers);
    if (grabbed) {
      binding.keycode = keycode;
      return false;
    }
    // Returning true erases the binding, so its callback and the error text are moved into the
    // list first.
    losses.push_back([lost = std::move(binding.lost), error = grabbed.error()] {
      if (lost)
        lost(error);
    });
    return true;
  });
  // Told once the bindings are settled: a handler may add or remove one.
  for (const auto& loss : losses)
    loss();
}

}  // namespace kestrane::shell::gtk

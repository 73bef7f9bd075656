/* Holds Ctrl+Alt+H on the root window, as another program bound to the same shortcut would,
 * until it is killed. Prints "grabbed" once the X server has accepted every grab; a refused
 * grab ends it through Xlib's default error handler (message on stderr, status 1). */

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fputs("grab_key: cannot open the display\n", stderr);
    return 2;
  }
  Window root = DefaultRootWindow(display);
  KeyCode key = XKeysymToKeycode(display, XK_h);
  /* Caps Lock and Num Lock change the modifier state, so each combination is grabbed. */
  const unsigned int lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (size_t i = 0; i < sizeof lock_variants / sizeof lock_variants[0]; ++i) {
    XGrabKey(display, key, ControlMask | Mod1Mask | lock_variants[i], root, True, GrabModeAsync,
             GrabModeAsync);
  }
  XSync(display, False);
  puts("grabbed");
  fflush(stdout);
  for (;;) {
    pause();
  }
}

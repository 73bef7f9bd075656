/* Answers the benchmarks' X requests over stdin/stdout, one line each, so that a sample costs
 * no X client start-up:
 *
 *   grab WINDOW               -> "P6\n<w> <h>\n255\n" + RGB bytes, or "error\n"
 *   show WINDOW ACTION TIMEOUT_MS
 *                             -> "map <us> <window>\n", then for every picture of the window taken after
 *                                a damage report "frame <us>\n" + a grab's answer, then "end\n";
 *                                or "timeout\n" when the window does not map
 *   hide WINDOW ACTION TIMEOUT_MS
 *                             -> "unmap <us>\n" or "timeout\n"
 *
 * WINDOW 0 in a show stands for the first top-level window of at least kSmallestWindow pixels
 * each way created after the action (an app that creates its window on the first show).
 *
 * ACTION is "click:X,Y[,HOLD_MS]" (a left click through XTest at X, Y on the root, the button
 * held HOLD_MS (40) between press and release, timed from the release) or "keys:NAME+NAME+..." (keysym names pressed in order and released in reverse,
 * timed from the press of the last one). Times are microseconds after that moment.
 *
 * The window is watched with StructureNotifyMask on itself (the window manager reparents it,
 * so its map and unmap never reach the root) and with an XDamage object: every time something
 * is drawn into it the damage is taken and the window read back. A frame's time is when that
 * read finished, so the picture was on screen by then. Frames are taken until the window has
 * been quiet for kQuietMs, or until kMaxFrames; the benchmark picks the first frame that shows
 * the page's content.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kCommandLength = 256, kClickHoldMs = 40, kQuietMs = 400, kMaxFrames = 40, kMaxKeys = 8,
       kSmallestWindow = 100 };

/* Xlib calls its error handler without user data, so the code of the last error has to live
 * outside any function; requests read and clear it after an XSync. */
static int last_error_code;
static int damage_event_base;

static int remember_error(Display* display, XErrorEvent* error) {
  (void)display;
  last_error_code = error->error_code;
  return 0;
}

static long long now_us(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

static void sleep_ms(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}

static int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1UL)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

static XImage* read_window(Display* display, Window window) {
  XWindowAttributes attributes;
  last_error_code = 0;
  XImage* image = NULL;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                      (unsigned)attributes.height, AllPlanes, ZPixmap);
  }
  XSync(display, False);
  if (image && last_error_code) {
    XDestroyImage(image);
    image = NULL;
  }
  return image;
}

/* Writes image as a binary PPM, or "error" for none; frees it. */
static void write_image(XImage* image) {
  if (!image) {
    fputs("error\n", stdout);
    return;
  }
  int red = shift_of(image->red_mask), green = shift_of(image->green_mask),
      blue = shift_of(image->blue_mask);
  printf("P6\n%d %d\n255\n", image->width, image->height);
  unsigned char* row = malloc((size_t)image->width * 3);
  for (int y = 0; row && y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      row[x * 3] = (unsigned char)((pixel & image->red_mask) >> red);
      row[x * 3 + 1] = (unsigned char)((pixel & image->green_mask) >> green);
      row[x * 3 + 2] = (unsigned char)((pixel & image->blue_mask) >> blue);
    }
    fwrite(row, 3, (size_t)image->width, stdout);
  }
  free(row);
  XDestroyImage(image);
}

static void drain_events(Display* display) {
  XEvent event;
  while (XPending(display))
    XNextEvent(display, &event);
}

/* The next event on window of type (or a damage report when type is 0) before deadline_us, with
 * its arrival time in *at; 0 when none came. */
static int next_event(Display* display, Window window, int type, long long deadline_us,
                      long long* at) {
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      int damaged = event.type == damage_event_base + XDamageNotify &&
                    ((XDamageNotifyEvent*)&event)->drawable == window;
      if ((type == 0 && damaged) || (type != 0 && event.type == type && event.xany.window == window)) {
        *at = now_us();
        return 1;
      }
    }
    long long remaining_us = deadline_us - now_us();
    if (remaining_us <= 0)
      return 0;
    poll(&connection, 1, (int)((remaining_us + 999) / 1000));
  }
}

/* Keys an action holds down until the answer has been seen. */
static KeyCode held_keys[kMaxKeys];
static int held_count;

/* Carries out action; the moment it counts from, or -1 when it cannot be read. A chord's keys
 * stay down (as a person's are while the app answers the press) until release_keys(). */
static long long act(Display* display, const char* action) {
  int x, y, hold_ms = kClickHoldMs;
  if (sscanf(action, "click:%d,%d,%d", &x, &y, &hold_ms) >= 2) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    sleep_ms(hold_ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    return now_us();
  }
  if (strncmp(action, "keys:", 5) != 0)
    return -1;
  int count = 0;
  char names[kCommandLength];
  snprintf(names, sizeof names, "%s", action + 5);
  for (char* name = strtok(names, "+"); name && count < kMaxKeys; name = strtok(NULL, "+")) {
    KeySym symbol = XStringToKeysym(name);
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (!code)
      return -1;
    held_keys[count++] = code;
  }
  if (count == 0)
    return -1;
  for (int i = 0; i < count - 1; ++i)
    XTestFakeKeyEvent(display, held_keys[i], True, CurrentTime);
  XSync(display, False);
  XTestFakeKeyEvent(display, held_keys[count - 1], True, CurrentTime);
  XFlush(display);
  held_count = count;
  return now_us();
}

static void release_keys(Display* display) {
  while (held_count > 0)
    XTestFakeKeyEvent(display, held_keys[--held_count], False, CurrentTime);
  XFlush(display);
}

static void watch(Display* display, Window window) {
  XSelectInput(display, window, StructureNotifyMask);
  XSync(display, False);
  drain_events(display);
}

static void hide(Display* display, Window window, const char* action, long timeout_ms) {
  watch(display, window);
  long long from = act(display, action);
  long long seen;
  if (from < 0) {
    fputs("error\n", stdout);
  } else if (next_event(display, window, UnmapNotify, from + timeout_ms * 1000LL, &seen)) {
    printf("unmap %lld\n", seen - from);
  } else {
    fputs("timeout\n", stdout);
  }
  release_keys(display);
}

/* The first top-level window created before deadline_us that may be a page's, or None. */
static Window created_window(Display* display, long long deadline_us) {
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  while (now_us() < deadline_us) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      XCreateWindowEvent* created = &event.xcreatewindow;
      if (event.type == CreateNotify && !created->override_redirect &&
          created->width >= kSmallestWindow && created->height >= kSmallestWindow)
        return created->window;
    }
    poll(&connection, 1, (int)((deadline_us - now_us() + 999) / 1000));
  }
  return None;
}

static void show(Display* display, Window window, const char* action, long timeout_ms) {
  Window root = DefaultRootWindow(display);
  if (window == None) {
    XSelectInput(display, root, SubstructureNotifyMask);
  } else {
    watch(display, window);
  }
  Damage damage = window == None ? None : XDamageCreate(display, window, XDamageReportNonEmpty);
  XSync(display, False);
  drain_events(display);
  long long from = act(display, action);
  long long deadline = from + timeout_ms * 1000LL;
  long long mapped = 0;
  int already_mapped = 0;
  if (from >= 0 && window == None) {
    window = created_window(display, deadline);
    XSelectInput(display, root, NoEventMask);
    if (window != None) {
      watch(display, window);
      damage = XDamageCreate(display, window, XDamageReportNonEmpty);
      XWindowAttributes attributes;
      XSync(display, False);
      /* The map may have come before the watch: then it counts from now, a little late. */
      if (XGetWindowAttributes(display, window, &attributes) &&
          attributes.map_state == IsViewable) {
        already_mapped = 1;
        mapped = now_us();
      }
    }
  }
  if (from < 0) {
    fputs("error\n", stdout);
  } else if (window == None ||
             (!already_mapped && !next_event(display, window, MapNotify, deadline, &mapped))) {
    fputs("timeout\n", stdout);
  } else {
    printf("map %lld %lu\n", mapped - from, (unsigned long)window);
    /* The app has answered the press; held longer, the keys would repeat. */
    release_keys(display);
    XImage* frames[kMaxFrames];
    long long times[kMaxFrames];
    int count = 0;
    long long damaged;
    /* The map itself may have drawn (the window's background); look once right away. */
    for (int first = 1; count < kMaxFrames; first = 0) {
      long long quiet = now_us() + kQuietMs * 1000LL;
      if (!first && !next_event(display, window, 0, quiet < deadline ? quiet : deadline, &damaged))
        break;
      XDamageSubtract(display, damage, None, None);
      XImage* image = read_window(display, window);
      if (!image)
        break;
      times[count] = now_us();
      frames[count++] = image;
    }
    for (int i = 0; i < count; ++i) {
      printf("frame %lld\n", times[i] - from);
      write_image(frames[i]);
    }
    fputs("end\n", stdout);
  }
  release_keys(display);
  if (damage != None)
    XDamageDestroy(display, damage);
  XSync(display, False);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fputs("cannot open the display\n", stderr);
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    fputs("the X server has no XTest\n", stderr);
    return 1;
  }
  if (!XDamageQueryExtension(display, &damage_event_base, &error_base)) {
    fputs("the X server has no DAMAGE\n", stderr);
    return 1;
  }
  XSetErrorHandler(remember_error);
  char line[kCommandLength];
  while (fgets(line, sizeof line, stdin)) {
    unsigned long window;
    char action[kCommandLength];
    long timeout_ms;
    if (sscanf(line, "grab %lu", &window) == 1) {
      write_image(read_window(display, (Window)window));
    } else if (sscanf(line, "show %lu %200s %ld", &window, action, &timeout_ms) == 3) {
      show(display, (Window)window, action, timeout_ms);
    } else if (sscanf(line, "hide %lu %200s %ld", &window, action, &timeout_ms) == 3) {
      hide(display, (Window)window, action, timeout_ms);
    } else {
      fputs("error\n", stdout);
    }
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}

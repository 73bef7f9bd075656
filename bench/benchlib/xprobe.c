/* Answers the benchmarks' X requests over stdin/stdout, one line each, so that a sample costs
 * no X client start-up:
 *
 *   grab WINDOW                           -> "P6\n<w> <h>\n255\n" + RGB bytes, or "error\n"
 *   click WINDOW X Y map|unmap TIMEOUT_MS -> microseconds from the button release to the
 *                                            window's MapNotify/UnmapNotify, or "timeout\n"
 *
 * Clicks go through XTest at (X, Y) on the root. The window is watched with
 * StructureNotifyMask on itself: the window manager reparents it, so its map and unmap never
 * reach the root.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kCommandLength = 256, kClickHoldMs = 40 };

/* Xlib calls its error handler without user data, so the code of the last error has to live
 * outside any function; requests read and clear it after an XSync. */
static int last_error_code;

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

static void grab(Display* display, Window window) {
  XWindowAttributes attributes;
  last_error_code = 0;
  XImage* image = NULL;
  if (XGetWindowAttributes(display, window, &attributes)) {
    image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                      (unsigned)attributes.height, AllPlanes, ZPixmap);
  }
  XSync(display, False);
  if (!image || last_error_code) {
    if (image)
      XDestroyImage(image);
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

/* Waits for an event of type on window; its arrival time, or -1 after timeout_ms. */
static long long wait_for(Display* display, Window window, int type, long long deadline_us) {
  struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == type && event.xany.window == window)
        return now_us();
    }
    long long remaining_us = deadline_us - now_us();
    if (remaining_us <= 0)
      return -1;
    poll(&connection, 1, (int)((remaining_us + 999) / 1000));
  }
}

static void click(Display* display, Window window, int x, int y, int type, long timeout_ms) {
  XSelectInput(display, window, StructureNotifyMask);
  XSync(display, False);
  drain_events(display);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XFlush(display);
  sleep_ms(kClickHoldMs);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  long long released = now_us();
  long long seen = wait_for(display, window, type, released + timeout_ms * 1000LL);
  if (seen < 0) {
    fputs("timeout\n", stdout);
  } else {
    printf("%lld\n", seen - released);
  }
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
  XSetErrorHandler(remember_error);
  char line[kCommandLength];
  while (fgets(line, sizeof line, stdin)) {
    unsigned long window;
    int x, y;
    char kind[16];
    long timeout_ms;
    if (sscanf(line, "grab %lu", &window) == 1) {
      grab(display, (Window)window);
    } else if (sscanf(line, "click %lu %d %d %15s %ld", &window, &x, &y, kind, &timeout_ms) == 5 &&
               (strcmp(kind, "map") == 0 || strcmp(kind, "unmap") == 0)) {
      click(display, (Window)window, x, y, strcmp(kind, "map") == 0 ? MapNotify : UnmapNotify,
            timeout_ms);
    } else {
      fputs("error\n", stdout);
    }
    fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}

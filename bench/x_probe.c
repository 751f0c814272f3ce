/* A real key press and the moment its result reaches the screen, for bench/page-rename.mjs.
 *
 *   x_probe move WINDOW X Y
 *       moves a top-level window (there is no window manager under Xvfb to do it)
 *   x_probe click WINDOW X Y
 *       gives WINDOW the keyboard focus and clicks the first button at X,Y (root coordinates)
 *       through XTest, then moves the pointer to the screen's bottom left corner, so what was
 *       clicked keeps the focus and is not hovered
 *   x_probe key WINDOW KEYSYM X Y W H [TIMEOUT_MS]
 *       gives WINDOW the keyboard focus, presses and releases KEYSYM through XTest (the X
 *       server delivers it like a keyboard's, not as a script event), then waits until the
 *       screen's pixels in the rectangle X,Y,W,H (root coordinates) differ from what they were
 *       just before the press. Prints "changed MICROSECONDS DAMAGE_EVENTS", or "timeout" with
 *       exit status 1.
 *
 * Each damage report on the root window wakes it to compare the rectangle again; it also looks
 * every 20 ms in case the server reports no damage for drawing into inferior windows. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static XImage* grab(Display* dpy, int x, int y, int w, int h) {
  return XGetImage(dpy, DefaultRootWindow(dpy), x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
}

static int same(const XImage* a, const XImage* b) {
  const size_t bytes = (size_t)a->bytes_per_line * (size_t)a->height;
  return b->bytes_per_line == a->bytes_per_line && memcmp(a->data, b->data, bytes) == 0;
}

static int usage(void) {
  fputs(
      "usage: x_probe move WINDOW X Y | x_probe click WINDOW X Y"
      " | x_probe key WINDOW KEYSYM X Y W H [TIMEOUT_MS]\n",
      stderr);
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  Display* dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fputs("x_probe: cannot open the display\n", stderr);
    return 2;
  }
  const Window window = (Window)strtoul(argv[2], NULL, 0);

  if (strcmp(argv[1], "move") == 0 && argc == 5) {
    XMoveWindow(dpy, window, atoi(argv[3]), atoi(argv[4]));
    XSync(dpy, False);
    return 0;
  }
  if (strcmp(argv[1], "click") == 0 && argc == 5) {
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
      fputs("x_probe: no XTEST extension\n", stderr);
      return 2;
    }
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, atoi(argv[3]), atoi(argv[4]), CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, 0, DisplayHeight(dpy, DefaultScreen(dpy)) - 1, CurrentTime);
    XSync(dpy, False);
    return 0;
  }
  if (strcmp(argv[1], "key") != 0 || argc < 8) return usage();

  const KeySym keysym = XStringToKeysym(argv[3]);
  const int x = atoi(argv[4]), y = atoi(argv[5]), w = atoi(argv[6]), h = atoi(argv[7]);
  const long long timeout_us = (argc > 8 ? atoll(argv[8]) : 10000) * 1000LL;
  int event_base, error_base, major, minor;
  if (keysym == NoSymbol || !XDamageQueryExtension(dpy, &event_base, &error_base) ||
      !XTestQueryExtension(dpy, &event_base, &error_base, &major, &minor)) {
    fputs("x_probe: no such key, or no DAMAGE or XTEST extension\n", stderr);
    return 2;
  }
  XDamageQueryExtension(dpy, &event_base, &error_base);
  const KeyCode code = XKeysymToKeycode(dpy, keysym);

  XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
  XSync(dpy, False);
  Damage damage = XDamageCreate(dpy, DefaultRootWindow(dpy), XDamageReportNonEmpty);
  XSync(dpy, False);
  XImage* before = grab(dpy, x, y, w, h);
  if (!before) return 2;

  const long long start = now_us();
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XFlush(dpy);

  int damage_events = 0;
  struct pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
  for (;;) {
    while (XPending(dpy)) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == event_base + XDamageNotify) ++damage_events;
    }
    XDamageSubtract(dpy, damage, None, None);
    XImage* after = grab(dpy, x, y, w, h);
    const long long at = now_us();
    const int changed = after && !same(before, after);
    if (after) XDestroyImage(after);
    if (changed) {
      printf("changed %lld %d\n", at - start, damage_events);
      return 0;
    }
    if (at - start > timeout_us) {
      puts("timeout");
      return 1;
    }
    poll(&fd, 1, 20);
  }
}

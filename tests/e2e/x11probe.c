/* Reads a window's size hints, or asks it to close the way a window manager does (a
 * WM_DELETE_WINDOW client message), on the X display of $DISPLAY.
 *   x11probe hints WINDOW   prints "min WxH max WxH"
 *   x11probe close WINDOW   sends the close request */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s hints|close WINDOW\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Window w = (Window)strtoul(argv[2], NULL, 0);
  int rc = 0;
  if (strcmp(argv[1], "hints") == 0) {
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(d, w, &hints, &supplied)) {
      fprintf(stderr, "no size hints\n");
      rc = 1;
    } else {
      printf("min %dx%d max %dx%d\n", (hints.flags & PMinSize) ? hints.min_width : -1,
             (hints.flags & PMinSize) ? hints.min_height : -1, (hints.flags & PMaxSize) ? hints.max_width : -1,
             (hints.flags & PMaxSize) ? hints.max_height : -1);
    }
  } else if (strcmp(argv[1], "close") == 0) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(d, w, False, NoEventMask, &e)) rc = 1;
    XSync(d, False);
  } else {
    fprintf(stderr, "unknown command %s\n", argv[1]);
    rc = 2;
  }
  XCloseDisplay(d);
  return rc;
}

/* Reads a window's size hints or its outer rectangle, or asks it to close the way a window manager
 * does (a WM_DELETE_WINDOW client message), on the X display of $DISPLAY.
 *   x11probe hints WINDOW   prints "min WxH max WxH"
 *   x11probe frame WINDOW   prints "frame X Y W H screen W H": the window with the frame a window
 *                           manager put around it (_NET_FRAME_EXTENTS), in root coordinates
 *   x11probe close WINDOW   sends the close request
 *   x11probe wm             exits 0 when a window manager runs (_NET_SUPPORTING_WM_CHECK) */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "wm") == 0) {
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    int found = XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1,
                                   False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                count == 1;
    if (data) XFree(data);
    XCloseDisplay(d);
    return found ? 0 : 1;
  }
  if (argc != 3) {
    fprintf(stderr, "usage: %s hints|frame|close WINDOW, or %s wm\n", argv[0], argv[0]);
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
  } else if (strcmp(argv[1], "frame") == 0) {
    XWindowAttributes attr;
    Window child;
    int x = 0, y = 0;
    long left = 0, right = 0, top = 0, bottom = 0;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    XGetWindowAttributes(d, w, &attr);
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 4 && format == 32) {
      const long* e = (const long*)data;
      left = e[0];
      right = e[1];
      top = e[2];
      bottom = e[3];
    }
    if (data) XFree(data);
    printf("frame %ld %ld %ld %ld screen %d %d\n", x - left, y - top, attr.width + left + right,
           attr.height + top + bottom, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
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

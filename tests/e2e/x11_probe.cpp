// Small X11 probe for the end-to-end tests: what a window manager or a person
// would do or see that xdotool cannot.
//   x11-probe close WINDOW   sends WM_DELETE_WINDOW, as a window manager's close box
//   x11-probe cursor         "hidden" when the cursor under the pointer shows no pixel
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int sendDeleteWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        return 1;
    XSync(display, False);
    return 0;
}

int printCursor(Display* display) {
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        std::fputs("x11-probe: no XFIXES\n", stderr);
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        return 1;
    bool anyPixel = false;
    for (long i = 0; i < long(image->width) * image->height; ++i)
        anyPixel = anyPixel || (image->pixels[i] >> 24) != 0;  // ARGB, alpha on top
    std::printf("%s %dx%d\n", anyPixel ? "visible" : "hidden", image->width, image->height);
    XFree(image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: x11-probe close WINDOW | cursor\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("x11-probe: no display\n", stderr);
        return 1;
    }
    int result = 2;
    if (std::strcmp(argv[1], "close") == 0 && argc == 3)
        result = sendDeleteWindow(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    else if (std::strcmp(argv[1], "cursor") == 0)
        result = printCursor(display);
    XCloseDisplay(display);
    return result;
}

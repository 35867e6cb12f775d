// Closes the main window of the program with process id PID as its close button does: the window
// manager's WM_DELETE_WINDOW message to every shown top-level window of that process that is not
// a dialog (no WM_TRANSIENT_FOR). Exit status 0 when a window was sent the message, 1 when the
// process has none shown (yet), 2 on a usage or display error.
//
//   lumetra_close_window PID

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool hasPid(Display* display, Window window, Atom pidAtom, unsigned long pid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return false;
    }
    const bool same = format == 32 && count == 1 && *reinterpret_cast<unsigned long*>(data) == pid;
    XFree(data);
    return same;
}

bool isShownMainWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable) {
        return false;
    }
    Window owner = 0;
    return XGetTransientForHint(display, window, &owner) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lumetra_close_window PID\n");
        return 2;
    }
    const unsigned long pid = std::strtoul(argv[1], nullptr, 10);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "lumetra_close_window: cannot open the display\n");
        return 2;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> targets;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            if (hasPid(display, children[i], pidAtom, pid) &&
                isShownMainWindow(display, children[i])) {
                targets.push_back(children[i]);
            }
        }
        XFree(children);
    }
    for (const Window window : targets) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return targets.empty() ? 1 : 0;
}

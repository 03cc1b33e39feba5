/*
 * Finds a visible X11 window by part of its name and asks a window to close. The search walks the
 * window tree from the root, and the result carries the window's id, size and place on the screen,
 * with its id left unset when nothing usable was found. Both entry points open and close their own
 * display connection, so they share no handle, but the error handler set by the search stays in
 * force for the whole process.
 */
#include "XWindows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kolvane::hosts::x11
{
namespace
{
int ignoreErrors (Display*, XErrorEvent*) { return 0; } // windows may vanish while the tree is walked

bool nameContains (Display* display, ::Window window, const std::string& name)
{
    // Read in whatever encoding the program set it (the framework's windows use UTF-8, which
    // XFetchName does not return).
    XTextProperty property {};
    if (XGetWMName (display, window, &property) == 0 || property.value == nullptr)
        return false;
    const std::string text (reinterpret_cast<const char*> (property.value), property.nitems);
    XFree (property.value);
    return text.find (name) != std::string::npos;
}

::Window search (Display* display, ::Window parent, const std::string& name)
{
    ::Window root = 0, parentOut = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
        return 0;
    ::Window found = 0;
    // Direct children are tested before their descendants, so a match nearer the root wins.
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && nameContains (display, children[i], name))
            found = children[i];
    }
    for (unsigned int i = 0; i < count && found == 0; ++i)
        found = search (display, children[i], name);
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

Window findWindow (const std::string& name)
{
    Window result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;
    // Xlib's default handler ends the program on an error such as a window that has just gone.
    XSetErrorHandler (ignoreErrors);
    const ::Window root = DefaultRootWindow (display);
    if (const ::Window window = search (display, root, name))
    {
        XWindowAttributes attributes;
        ::Window child = 0;
        // A window's own x and y are relative to its parent, often a frame, so its corner is
        // translated to root coordinates.
        if (XGetWindowAttributes (display, window, &attributes) != 0
            && XTranslateCoordinates (display, window, root, 0, 0, &result.x, &result.y, &child) != 0)
        {
            result.id = window;
            result.width = attributes.width;
            result.height = attributes.height;
        }
    }
    XCloseDisplay (display);
    return result;
}

bool askToClose (unsigned long window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // By convention, a WM_PROTOCOLS message carrying WM_DELETE_WINDOW lets the program close
    // itself, unlike destroying its window from outside.
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}
} // namespace kolvane::hosts::x11

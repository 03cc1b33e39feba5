/*
 * Reads screen pixels through a private X connection and replaces Xlib's fatal handling of
 * protocol errors with counting. The handler and the getter share one atomic counter, while a
 * capture keeps its state in locals and the caller's Pixels. Errors are tolerated only once the
 * handler is installed, so that belongs before the X work it should cover.
 */
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace kolvane::render::x11
{
namespace
{
std::atomic<int> errorCount { 0 };
constexpr int errorsReportedInFull = 5;

int reportError (Display* display, XErrorEvent* event)
{
    // The pre-increment gives this error its own number, starting at 1, so the fifth is printed
    // with the closing note and the sixth is silent.
    const int seen = ++errorCount;
    if (seen <= errorsReportedInFull)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, (int) sizeof (text));
        std::fprintf (stderr, "kolvane-render: X error ignored: %s (request %d.%d, resource 0x%lx)%s\n", text,
                      (int) event->request_code, (int) event->minor_code, event->resourceid,
                      seen == errorsReportedInFull ? "; further ones are only counted" : "");
    }
    return 0;
}

int componentOf (unsigned long pixel, unsigned long mask)
{
    // Without a set bit the loop below would find no place to stop.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // Scales the channel to 0..255 by its own maximum: with mask 0xf800, shift is 11 and bits is
    // 31, so a raw 16 gives 16 * 255 / 31 = 131.
    const unsigned long bits = mask >> shift;
    return (int) (((pixel & mask) >> shift) * 255u / bits);
}
} // namespace

void reportAndIgnoreErrors()
{
    XSetErrorHandler (reportError);
}

int errorsSeen()
{
    return errorCount.load();
}

bool captureScreen (int x, int y, int width, int height, Pixels& out)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    const int screen = DefaultScreen (display);
    const int screenWidth = DisplayWidth (display, screen), screenHeight = DisplayHeight (display, screen);
    // x = -10 with width 100 gives left 0 and right 90; a rectangle wholly off the screen becomes
    // empty and the result is false, with out untouched.
    const int left = std::clamp (x, 0, screenWidth), top = std::clamp (y, 0, screenHeight);
    const int right = std::clamp (x + width, left, screenWidth), bottom = std::clamp (y + height, top, screenHeight);

    bool captured = false;
    if (right > left && bottom > top)
    {
        if (XImage* image = XGetImage (display, RootWindow (display, screen), left, top, (unsigned) (right - left),
                                       (unsigned) (bottom - top), AllPlanes, ZPixmap))
        {
            out.width = right - left;
            out.height = bottom - top;
            out.argb.resize ((size_t) out.width * (size_t) out.height);
            for (int row = 0; row < out.height; ++row)
                for (int column = 0; column < out.width; ++column)
                {
                    const unsigned long pixel = XGetPixel (image, column, row);
                    out.argb[(size_t) row * (size_t) out.width + (size_t) column] =
                        0xff000000u | ((std::uint32_t) componentOf (pixel, image->red_mask) << 16)
                        | ((std::uint32_t) componentOf (pixel, image->green_mask) << 8)
                        | (std::uint32_t) componentOf (pixel, image->blue_mask);
                }
            XDestroyImage (image);
            captured = true;
        }
    }
    XCloseDisplay (display);
    return captured;
}
} // namespace kolvane::render::x11

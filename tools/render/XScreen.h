#pragma once

#include <cstdint>
#include <vector>

// The render tool's own use of the X display. Kept apart from the framework's headers, whose names
// the X library's macros would clash with.
namespace kolvane::render::x11
{
/** From now on X protocol errors are counted and reported on stderr (the first few in full) instead
    of ending the process, which the X library's own handler does. A desktop host does the same:
    the framework's windows cause such errors on a server without a window manager. */
void reportAndIgnoreErrors();

/** X protocol errors seen since reportAndIgnoreErrors(). */
int errorsSeen();

/** A rectangle of the screen as 0xAARRGGBB pixels, row by row. */
struct Pixels
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

/** Reads a rectangle of the default screen (clipped to it), windows included; false without a
    display. */
bool captureScreen (int x, int y, int width, int height, Pixels& out);
} // namespace kolvane::render::x11

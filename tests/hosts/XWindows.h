#pragma once

#include <string>

// Finding and closing another program's top-level window on the X display, as a user (or a window
// manager) would. Kept apart from the framework's headers, whose names the X library's macros clash with.
namespace kolvane::hosts::x11
{
struct Window
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0; // on the screen
};

/** The first viewable window whose name contains `name`, searched from the root down; id 0 when none. */
Window findWindow (const std::string& name);

/** Asks the window's program to close it (WM_DELETE_WINDOW), as the close button of a desktop does. */
bool askToClose (unsigned long window);
} // namespace kolvane::hosts::x11

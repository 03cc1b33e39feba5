/*
 * Opens the first web view generation that loads, along with its companion libraries, and keeps no
 * handle, so nothing here can close them again; outside Linux the function is empty.
 */
#include "engine/LibraryPin.h"

#include <mutex>

#if defined(__linux__)
 #include <dlfcn.h>
#endif

namespace kolvane
{
void pinWebViewLibraries()
{
#if defined(__linux__)
    static std::once_flag once;
    // Later calls return at once even when the first found neither generation, so a failed search
    // is not repeated.
    std::call_once (once, []
    {
        // The same generations the framework tries, in its order; the two never mix in one process.
        const char* const generations[][3] = {
            { "libwebkit2gtk-4.1.so.0", "libjavascriptcoregtk-4.1.so.0", "libsoup-3.0.so.0" },
            { "libwebkit2gtk-4.0.so.37", "libjavascriptcoregtk-4.0.so.18", "libsoup-2.4.so.1" },
        };

        for (const auto& names : generations)
        {
            if (void* webkit = dlopen (names[0], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE))
            {
                (void) webkit;
                // From here on results are ignored: a companion that fails to open is skipped and
                // the rest still load.
                dlopen (names[1], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
                dlopen (names[2], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
                dlopen ("libgtk-3.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
                dlopen ("libglib-2.0.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
                break;
            }
        }
    });
#endif
}
} // namespace kolvane

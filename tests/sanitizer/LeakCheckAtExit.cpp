// The leak checker at process exit, with a module's thread-local block where the sanitizer runtime
// of this toolchain mistakes it for an old C library's block with a header in front.
//
// Hosted plug-ins give the test threads a dynamic thread-local block each time their module is
// loaded. The runtime's interceptor takes a block starting 16 bytes into a page as one with a
// {size, start} header before it and records those two words as the block's range; they are the
// allocator's own bookkeeping, so the checker's thread at exit scans a wild range, crashes and fails
// a test that passed. Where a block lands depends on what was allocated before, so in the plug-in
// tests this shows as a rare failure after "[  PASSED  ]". This program puts the block there on
// purpose: under the options the tests run with, it must exit cleanly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
// Kept reachable to the end, so the checker has nothing to report but what it scans wrongly.
void* placeholders[100000];
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;
    auto* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "could not load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    const auto touchBlock = reinterpret_cast<char* (*)()> (dlsym (module, "touchBlock"));

    // Allocate blocks of the thread-local block's size until the next one would start 16 bytes into
    // a page; the first touch then allocates the thread's block there.
    constexpr std::size_t blockSize = 97;
    std::uintptr_t previous = 0, stride = 0;
    for (auto& placeholder : placeholders)
    {
        placeholder = std::malloc (blockSize);
        const auto address = reinterpret_cast<std::uintptr_t> (placeholder);
        stride = previous != 0 ? address - previous : 0;
        previous = address;
        if (stride != 0 && stride < 4096 && (address + stride) % 4096 == 16)
            break;
    }

    const auto offset = reinterpret_cast<std::uintptr_t> (touchBlock()) % 4096;
    if (offset != 16)
    {
        // Nothing was shown: fail rather than pass without having put the checker to the test.
        std::fprintf (stderr, "the thread-local block landed %u bytes into a page, not 16\n", (unsigned) offset);
        return 3;
    }
    std::fprintf (stderr, "the thread-local block starts 16 bytes into a page; the leak check runs at exit\n");
    return 0;
}

/*
 * Counts the allocation requests a thread makes between the construction and destruction of a
 * ScopedAllocationCounter. The scope object only resets and switches two thread-local variables;
 * the counting happens in replaced C allocation functions or, in sanitizer builds, in a malloc
 * hook. The replaced operator new forms end in those same C functions, so each request is counted
 * once, at the lower level. Releases are not counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// The framework's containers (HeapBlock behind Array, MidiBuffer and AudioBuffer) call malloc,
// calloc and realloc directly, so counting operator new alone would miss a buffer that grows on
// the audio thread. The C allocation functions are counted instead, and operator new is counted
// through the malloc it calls. Sanitizer builds keep their own allocator and report every
// allocation to a hook.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define KOLVANE_COUNT_THROUGH_SANITIZER_HOOKS 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define KOLVANE_COUNT_THROUGH_SANITIZER_HOOKS 1
#endif

#if KOLVANE_COUNT_THROUGH_SANITIZER_HOOKS
 #include <sanitizer/allocator_interface.h>
#endif

namespace
{
// Both are per thread, so allocations on other threads do not disturb a running count. Instances
// on one thread share them and must not overlap: a second one zeroes the count, and its destructor
// stops the counting for both.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

#if KOLVANE_COUNT_THROUGH_SANITIZER_HOOKS
void onMalloc (const volatile void*, std::size_t) { noteAllocation(); }
void onFree (const volatile void*) {}
// The initialiser exists for its side effect: it installs the hooks during static initialisation.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
#endif

void* allocate (std::size_t size)
{
    // malloc (0) may return null, which would look like a failure here, so at least one byte is
    // requested.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    const auto a = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment, as C11 asked of aligned_alloc: 100
    // bytes at 64 become 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if ! KOLVANE_COUNT_THROUGH_SANITIZER_HOOKS
// glibc's own entry points, which every allocation function here hands on to.
extern "C"
{
// The replacements must call these names; calling malloc from inside malloc would recurse without
// end.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // Every call counts, even one that shrinks the block or leaves it in place.
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p) noexcept { __libc_free (p); }

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    // The alignment must be a power of two and at least pointer size: 24 fails because 24 & 23 is
    // 16. Errors are returned as codes.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
}
}
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }
// Every operator new form gets its memory from the malloc family, so free fits all the delete
// forms, aligned ones included.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace kolvane::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Zeroed before counting starts, so each instance reports only its own scope.
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

std::size_t ScopedAllocationCounter::count() const { return allocations; }
} // namespace kolvane::test

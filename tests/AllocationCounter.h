#pragma once

#include <cstddef>

namespace kolvane::test
{
/** Counts heap allocations made on the current thread while an instance is alive. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    std::size_t count() const;
};
} // namespace kolvane::test

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kolvane
{
/** Remembers a function's last result: the same inputs (bit for bit) give back the stored value, so
    the output is exactly what calling the function again would give. For per-sample settings that
    mostly stand still, such as a smoothed parameter after its glide. */
template <std::size_t NumInputs>
struct Memo
{
    std::uint32_t keys[NumInputs];
    float value = 0.0f;

    Memo() noexcept { forget(); }

    void forget() noexcept
    {
        for (auto& k : keys)
            k = 0x7fc00001u; // a NaN pattern no arithmetic produces here
    }

    /** Stores the inputs; true when they differ from the last ones. */
    template <typename... Inputs>
    bool update (Inputs... inputs) noexcept
    {
        static_assert (sizeof...(Inputs) == NumInputs);
        const std::uint32_t now[] = { std::bit_cast<std::uint32_t> ((float) inputs)... };
        bool same = true;
        for (std::size_t i = 0; i < NumInputs; ++i)
            same = same && now[i] == keys[i];
        if (same)
            return false;
        for (std::size_t i = 0; i < NumInputs; ++i)
            keys[i] = now[i];
        return true;
    }

    template <typename Fn, typename... Inputs>
    float operator() (Fn&& fn, Inputs... inputs) noexcept
    {
        if (update (inputs...))
            value = fn (inputs...);
        return value;
    }
};
} // namespace kolvane

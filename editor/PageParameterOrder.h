#pragma once

#include "state/ParameterLayout.h"

#include <array>

namespace kolvane
{
/** A parameter outside the envelope groups, with its place (from 0) in the full state push. */
struct SharedParameter
{
    const char* id;
    int pushPosition;
};

/** The 39 parameters outside the envelope groups in the order the editor builds their relays. The
    first `sharedParametersBeforeEnvelopes` come before the three envelope groups, the rest after them.
    The full state push sends the same parameters in the order of `pushPosition`. Each envelope group
    is `envelopeParameterBases` then the target switches of `envelopeTargets`. */
inline constexpr std::array<SharedParameter, 39> sharedParameters { {
    { "mix", 0 },
    { "timeDivision", 1 },
    { "waveform", 2 },
    { "filterCutoff", 3 },
    { "filterResonance", 4 },
    { "seqActive", 14 },
    { "satType", 5 },
    { "driveAmount", 6 },
    { "driveOutputLevel", 7 },
    { "driveWaveform", 8 },
    { "driveSeqActive", 15 },
    { "driveClipActive", 16 },
    { "seqSmoothing", 17 },
    { "driveSeqSmoothing", 18 },
    // The envelope groups go here.
    { "envSeqSmoothing", 19 },
    { "freezeSeqActive", 20 },
    { "freezeSeqSmoothing", 21 },
    { "freezeGrainSyncMode", 22 },
    { "freezeTimeDivision", 23 },
    { "freezeGlobalActive", 24 },
    { "freezeGlobalWet", 25 },
    { "freezeGlobalReverse", 26 },
    { "resType", 27 },
    { "resPitch", 28 },
    { "resStructure", 29 },
    { "resBrightness", 30 },
    { "resMix", 31 },
    { "resGlobalActive", 32 },
    { "resSeqActive", 33 },
    { "resSeqSmoothing", 34 },
    { "filterEnabled", 35 },
    { "satEnabled", 36 },
    { "limiterEnabled", 37 },
    { "limiterType", 11 },
    { "limiterCeiling", 12 },
    { "limiterDrive", 13 },
    { "filterMix", 9 },
    { "satMix", 10 },
    { "pattern", 38 },
} };

inline constexpr int sharedParametersBeforeEnvelopes = 14;

/** The shared parameters' ids in the order of the full state push. */
constexpr std::array<const char*, sharedParameters.size()> sharedParametersInPushOrder()
{
    std::array<const char*, sharedParameters.size()> ids {};
    for (const auto& parameter : sharedParameters)
        ids[(size_t) parameter.pushPosition] = parameter.id;
    return ids;
}

namespace detail
{
constexpr bool pushPositionsArePermutation()
{
    std::array<bool, sharedParameters.size()> seen {};
    for (const auto& parameter : sharedParameters)
    {
        if (parameter.pushPosition < 0 || parameter.pushPosition >= (int) seen.size() || seen[(size_t) parameter.pushPosition])
            return false;
        seen[(size_t) parameter.pushPosition] = true;
    }
    return true;
}
} // namespace detail

static_assert (detail::pushPositionsArePermutation(), "every shared parameter has its own place in the push");
static_assert (sharedParameters.size() + numEnvelopes * (envelopeParameterBases.size() + numEnvelopeTargets) == numParameters,
               "the shared parameters and the envelope groups hold every parameter");
} // namespace kolvane

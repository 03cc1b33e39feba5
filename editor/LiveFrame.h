#pragma once

#include "engine/StepScope.h"
#include "modulation/EnvelopeSequencer.h"
#include "state/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace kolvane
{
/** What the page shows live, read from the processor once per tick. */
struct LiveSnapshot
{
    /** The sequencers' playheads, in the order of `LiveFrameBuilder::playheadEvents`. */
    static constexpr size_t numPlayheads = 7;
    static constexpr size_t scopeSize = (size_t) EnvelopeSequencer::scopeSize;

    /** Block peaks: input left, input right, output left, output right. */
    std::array<float, 4> levels {};
    double bpm = 120.0;
    /** The saturation clipped since the last tick: an event, reported in the next frame. */
    bool driveClipped = false;
    std::array<float, numEnvelopeTargets> targetValues {};
    std::array<int, numPlayheads> playheads {};
    /** The envelope whose follower trace the page shows, or -1 when it shows none. */
    int scopeInstance = -1;
    /** That trace, oldest value first. */
    std::array<float, scopeSize> scopeEnvelope {}, scopeInput {};

    /** The hit detector, while a trigger listens to the audio: its loudest level in dB since the last
        tick, and the hits it has found. */
    bool triggerListens = false;
    float triggerLevel = 0.0f;
    int triggerCount = 0;

    /** The sound behind each step strip (see StepScope). */
    std::array<std::array<StepScope::Column, StepScope::numColumns>, StepScope::numStrips> stepScope {};
};

/** Builds the page's "liveFrame" messages: one per tick, holding only what moved since the last one.

    A frame is an object whose keys are the names of the live events the page has always understood
    ("audioAnalysis", "envTargetValues", "seqPlayhead", ..., "envFollowScope2", "triggerState",
    "stepScope") and whose values are
    those events' payloads, so the page handles the parts of a frame as it handles the events sent on
    their own. A part is there only when its values moved; "audioAnalysis" holds only the fields that
    moved. Values are rounded to what the page can show (a meter's pixel, a readout's last digit)
    before they are compared, so noise below that sends nothing. Message thread only. */
class LiveFrameBuilder
{
public:
    /** The payload of the next frame, or a void var when nothing moved since the last frame. */
    juce::var next (const LiveSnapshot& now);

    /** Forgets what was sent: the next frame carries everything (for a page that starts afresh). */
    void forget() noexcept
    {
        sent.reset();
        framesSinceStepScope = 0;
    }

    static constexpr const char* playheadEvents[LiveSnapshot::numPlayheads] = {
        "seqPlayhead", "driveSeqPlayhead", "envSeqPlayhead", "envSeqPlayhead2", "envSeqPlayhead3", "freezeSeqPlayhead", "resSeqPlayhead"
    };

    /** The finest steps the page can show: a level as a meter's length, a modulated value as a
        readout or slider, a trace point as the scope's height. */
    static constexpr float levelResolution = 1.0f / 1024.0f;
    static constexpr float targetResolution = 1.0f / 16384.0f;
    static constexpr float scopeResolution = 1.0f / 1024.0f;
    static constexpr float triggerLevelResolution = 0.5f; // dB
    /** The step strips by the names the page knows them, in StepScope's order. */
    static constexpr const char* stepScopeStrips[StepScope::numStrips] = { "filter", "drive", "resonator", "freeze",
                                                                           "env1", "env2", "env3" };

    /** The sound behind the steps travels every this many frames (about four times a second): drawn
        on every frame it would cost the page's web engine most of what the rest of a playing page
        costs, and a trace of the last round of the loop need not move faster. */
    static constexpr int stepScopeInterval = 4;

private:
    std::optional<LiveSnapshot> sent;
    int framesSinceStepScope = 0;
};
} // namespace kolvane

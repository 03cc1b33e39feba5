/*
 * Turns each snapshot of live values into the smallest message that brings the page up to date.
 * The snapshot is first reduced to what the page would show, then compared part by part with the
 * copy kept from the previous call, and what differs becomes a property of one object. That copy
 * is replaced on every call whether or not the frame reaches the page, so a frame that gets lost
 * leaves its values stale until they move again or `forget` is called.
 */
#include "editor/LiveFrame.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
namespace
{
float rounded (float value, float resolution)
{
    // A NaN differs even from itself and would be sent on every tick, so anything not finite
    // becomes 0. With a resolution of 1/1024, 0.5004 gives 512.41 steps, rounds to 512 and comes
    // out as 0.5.
    return std::isfinite (value) ? std::round (value / resolution) * resolution : 0.0f;
}

template <size_t N>
std::array<float, N> rounded (const std::array<float, N>& values, float resolution)
{
    std::array<float, N> out {};
    for (size_t i = 0; i < N; ++i)
        out[i] = rounded (values[i], resolution);
    return out;
}

/** The snapshot as the page would show it. */
LiveSnapshot shown (const LiveSnapshot& now)
{
    LiveSnapshot s = now;
    s.levels = rounded (now.levels, LiveFrameBuilder::levelResolution);
    s.targetValues = rounded (now.targetValues, LiveFrameBuilder::targetResolution);
    if (s.scopeInstance >= 0)
    {
        s.scopeEnvelope = rounded (now.scopeEnvelope, LiveFrameBuilder::scopeResolution);
        s.scopeInput = rounded (now.scopeInput, LiveFrameBuilder::scopeResolution);
    }
    else
    {
        s.scopeEnvelope.fill (0.0f);
        s.scopeInput.fill (0.0f);
    }
    // Levels below 0 dB count as 0, so changes down there send nothing; 3.3 dB becomes 3.5.
    s.triggerLevel = s.triggerListens ? rounded (std::max (now.triggerLevel, 0.0f), LiveFrameBuilder::triggerLevelResolution) : 0.0f;
    if (! s.triggerListens)
        s.triggerCount = 0;
    return s;
}

template <size_t N>
juce::var toArray (const std::array<float, N>& values)
{
    juce::Array<juce::var> out;
    out.ensureStorageAllocated ((int) N);
    for (const auto v : values)
        out.add ((double) v);
    return out;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        o->setProperty (name, value);
    return juce::var (o);
}
} // namespace

juce::var LiveFrameBuilder::next (const LiveSnapshot& raw)
{
    const auto now = shown (raw);
    const LiveSnapshot* before = sent ? &*sent : nullptr;
    auto* frame = new juce::DynamicObject();
    // The var holds a reference to the object from here on, so `frame` stays valid until the
    // return.
    juce::var result (frame);

    static constexpr const char* levelFields[] = { "inputL", "inputR", "outputL", "outputR" };
    auto* analysis = new juce::DynamicObject();
    juce::var analysisVar (analysis);
    for (size_t i = 0; i < now.levels.size(); ++i)
        if (before == nullptr || ! juce::exactlyEqual (before->levels[i], now.levels[i]))
            analysis->setProperty (levelFields[i], (double) now.levels[i]);
    if (before == nullptr || ! juce::exactlyEqual (before->bpm, now.bpm))
        analysis->setProperty ("bpm", now.bpm);
    // An event rather than a state: it is not compared with the last frame, and its absence is how
    // a frame says nothing clipped.
    if (now.driveClipped)
        analysis->setProperty ("driveClipping", true);
    if (! analysis->getProperties().isEmpty())
        frame->setProperty ("audioAnalysis", analysisVar);

    // One moved target sends the whole array, unlike the levels above, which go out singly.
    if (before == nullptr || before->targetValues != now.targetValues)
        frame->setProperty ("envTargetValues", object ({ { "values", toArray (now.targetValues) } }));

    for (size_t i = 0; i < now.playheads.size(); ++i)
    {
        if (before != nullptr && before->playheads[i] == now.playheads[i])
            continue;
        // The filter's and the drive's playheads have always said "currentStep", the others "step".
        const bool currentStep = i < 2;
        frame->setProperty (playheadEvents[i], object ({ { currentStep ? "currentStep" : "step", now.playheads[i] } }));
    }

    // A change of envelope sends the trace even when its values are equal, because the property's
    // name carries the instance.
    if (now.scopeInstance >= 0
        && (before == nullptr || before->scopeInstance != now.scopeInstance || before->scopeEnvelope != now.scopeEnvelope
            || before->scopeInput != now.scopeInput))
    {
        frame->setProperty (instanceParameterId ("envFollowScope", now.scopeInstance),
                            object ({ { "env", toArray (now.scopeEnvelope) }, { "in", toArray (now.scopeInput) } }));
    }

    if (now.triggerListens
        && (before == nullptr || ! before->triggerListens || ! juce::exactlyEqual (before->triggerLevel, now.triggerLevel)
            || before->triggerCount != now.triggerCount))
        frame->setProperty ("triggerState", object ({ { "level", (double) now.triggerLevel }, { "count", now.triggerCount } }));

    // Each strip's columns that changed, as one run from the first to the last of them (a page that
    // starts afresh has silence in every column); a few times a second.
    const StepScope::Column silence {};
    auto* scope = new juce::DynamicObject();
    juce::var scopeVar (scope);
    // The count restarts only when columns are sent, so after a quiet spell the first change goes
    // out at once; during steady movement every fourth frame carries them.
    const bool scopeDue = before == nullptr || ++framesSinceStepScope >= stepScopeInterval;
    for (size_t strip = 0; scopeDue && strip < now.stepScope.size(); ++strip)
    {
        const auto& columns = now.stepScope[strip];
        int first = -1, last = -1;
        for (int c = 0; c < StepScope::numColumns; ++c)
            if ((before == nullptr ? silence : before->stepScope[strip][(size_t) c]) != columns[(size_t) c])
            {
                first = first < 0 ? c : first;
                last = c;
            }
        if (first < 0)
            continue;
        // If only columns 2 and 4 changed, `at` is 2 and each array holds six numbers, two per
        // column, with the unchanged column 3 included.
        juce::Array<juce::var> input, output;
        for (int c = first; c <= last; ++c)
        {
            const auto& column = columns[(size_t) c];
            input.add ((int) column[0]);
            input.add ((int) column[1]);
            output.add ((int) column[2]);
            output.add ((int) column[3]);
        }
        scope->setProperty (stepScopeStrips[strip], object ({ { "at", first }, { "pre", input }, { "post", output } }));
    }
    if (! scope->getProperties().isEmpty())
    {
        frame->setProperty ("stepScope", scopeVar);
        framesSinceStepScope = 0;
    }

    // Columns not sent yet stay to be compared with the sent ones.
    const auto sentScope = scopeDue || before == nullptr ? now.stepScope : before->stepScope;
    // `before` points into `sent`, so the columns to keep had to be copied out ahead of this
    // assignment.
    sent = now;
    sent->stepScope = sentScope;
    sent->driveClipped = false;
    return frame->getProperties().isEmpty() ? juce::var() : result;
}
} // namespace kolvane

#pragma once

#include "dsp/Memo.h"
#include "modulation/Pattern.h"
#include "state/ParameterLayout.h"

namespace kolvane
{
/** What an instance's follower listens to: the plug-in's own input or the sidechain bus. */
enum class FollowerInput : int
{
    main = 0,
    sidechain = 1
};

/** One envelope sequencer instance: its own settings and where it plays (its steps and length are
    the pattern's). Shared fields are atomics (the page edits and reads them); the rest is state of the
    audio thread only. */
struct EnvelopeSequencer
{
    static constexpr int scopeSize = 128;
    static constexpr int delayLineSize = 8192;

    EnvelopeSequencer() noexcept
    {
        resetTargets (0);
        for (auto& v : scopeEnvelope) v.store (0.0f);
        for (auto& v : scopeInput) v.store (0.0f);
        delayLine.fill (0.0f);
    }

    /** The controller number, follower input, rate switch and target settings a new instance gives envelope
        `index` (0..2): its controller is 74 + index. */
    void resetTargets (int index) noexcept
    {
        ccNumber.store (74 + index);
        followerInput.store (FollowerInput::main);
        ownRate.store (false);
        for (int t = 0; t < numEnvelopeTargets; ++t)
        {
            targetDepths[(size_t) t].store (1.0f);
            targetInvert[(size_t) t].store (false);
            targetMinimums[(size_t) t].store (0.0f);
            targetMaximums[(size_t) t].store (1.0f);
        }
    }

    std::atomic<int> currentStep { 0 };
    std::atomic<int> ccNumber { 74 };
    std::atomic<FollowerInput> followerInput { FollowerInput::main };
    /** The sequencer steps at its own division (its `envTimeDivision`) instead of the shared one. */
    std::atomic<bool> ownRate { false };
    std::atomic<bool> mapLearnRequest { false };
    std::atomic<float> mapLearnPosition { 0.0f };
    std::atomic<float> outputValue { 0.5f };
    std::array<std::atomic<float>, scopeSize> scopeEnvelope;
    std::array<std::atomic<float>, scopeSize> scopeInput;
    std::atomic<int> scopeWriteCounter { 0 };
    std::array<std::atomic<float>, numEnvelopeTargets> targetDepths;
    std::array<std::atomic<bool>, numEnvelopeTargets> targetInvert;
    std::array<std::atomic<float>, numEnvelopeTargets> targetMinimums;
    std::array<std::atomic<float>, numEnvelopeTargets> targetMaximums;

    // Audio-thread state.
    float phase = 0.0f;
    float heldRandom = 0.0f;
    float slewedValue = 0.5f;
    float followerLevel = 0.0f;
    int lastSentCc = -1;
    float scopeInputPeak = 0.0f;
    float scopeOutputPeak = 0.0f;
    int scopeSampleCount = 0;
    bool previousMapLearn = false;
    std::array<float, delayLineSize> delayLine;
    int delayWriteIndex = 0;
    int delayFillCount = 0;
    float delayMillisecondFraction = 0.0f;
    bool followerRunning = false;
    bool sittingOut = false;   // the group the cursor is in does not play: the level holds
    bool enterPending = false; // the cursor was placed into its group: it decides at the next block
    int repeat = 0;            // the repeat of a ratcheted group in play
    // The follower's powers and exponential, worked out again only when their settings move.
    Memo<1> followerGain, riseTime, fallTime;
    Memo<2> followerDecay;

    // Raw values of this instance's parameters, looked up once by the processor.
    struct Parameters
    {
        std::atomic<float>* seqActive = nullptr;
        std::atomic<float>* externalOut = nullptr;
        std::atomic<float>* slew = nullptr;
        std::atomic<float>* swing = nullptr;
        std::atomic<float>* timeDivision = nullptr;
        std::atomic<float>* sourceMode = nullptr;
        std::atomic<float>* followGain = nullptr;
        std::atomic<float>* followRise = nullptr;
        std::atomic<float>* followFall = nullptr;
        std::atomic<float>* followDelay = nullptr;
        std::atomic<float>* followDelaySync = nullptr;
        std::atomic<float>* followDelayDivision = nullptr;
        std::array<std::atomic<float>*, numEnvelopeTargets> targetSwitches {};
    } params;

    /** Whether any of the instance's nine target switches is on. */
    bool anyTargetOn() const noexcept
    {
        for (const auto* targetSwitch : params.targetSwitches)
            if (targetSwitch->load (std::memory_order_relaxed) > 0.5f)
                return true;
        return false;
    }

    /** Everything the audio thread accumulates is cleared; steps, targets and a pending learn request stay. */
    void resetPlaybackState() noexcept
    {
        phase = 0.0f;
        lastSentCc = -1;
        currentStep.store (0);
        scopeWriteCounter.store (0);
        previousMapLearn = false;
        clearSignalState();
    }

    /** The levels, the held value, the delay line and the scope go back to rest; the position in the
        pattern and the controller last sent stay. */
    void clearSignalState() noexcept
    {
        heldRandom = 0.0f;
        slewedValue = 0.5f;
        followerLevel = 0.0f;
        scopeInputPeak = 0.0f;
        scopeOutputPeak = 0.0f;
        scopeSampleCount = 0;
        for (auto& v : scopeEnvelope) v.store (0.0f);
        for (auto& v : scopeInput) v.store (0.0f);
        delayLine.fill (0.0f);
        delayWriteIndex = 0;
        delayFillCount = 0;
        delayMillisecondFraction = 0.0f;
        followerRunning = false;
    }
};
} // namespace kolvane

/*
 * Turns each envelope into at most one controller value per block. runEnvelopeBlock picks the
 * source: a learn request comes first, then the follower, then the step sequencer, which needs the
 * transport to be playing. Follower and sequencer publish their level in outputValue and pass it
 * through controllerValueToSend, which drops repeats. placeEnvelopeAt moves the sequencer's cursor
 * between blocks and leaves enterPending set for the next sequencer run to act on. All lasting
 * state sits in the EnvelopeSequencer.
 */
#include "modulation/EnvelopeBlock.h"

#include "modulation/TempoClock.h"
#include "modulation/StepSequencer.h"
#include "state/RawParameters.h"

#include <algorithm>
#include <cmath>

namespace kolvane
{
namespace
{

/** One second of controller values rising 0..127, then a single 0; sent every block, changed or not. */
int runLearnRamp (EnvelopeSequencer& env, const EnvelopeBlockContext& block) noexcept
{
    // The position is in seconds. At 48000 Hz a block of 480 samples adds 0.01; when t reaches 0.5
    // the value is (int) 63.5, so 63.
    const float t = (float) block.numSamples / (float) block.sampleRate + env.mapLearnPosition.load();
    int value = 0;
    if (t < 1.0f)
    {
        env.mapLearnPosition.store (t);
        value = std::clamp ((int) (t * 127.0f), 0, 127);
    }
    else
    {
        env.mapLearnRequest.store (false);
        env.mapLearnPosition.store (0.0f);
    }
    // Noting the value here lets controllerValueToSend compare the first ordinary value after the
    // ramp with the last one sent.
    env.lastSentCc = value;
    return value;
}

/** Writes the follower level into the millisecond delay line and reads it back `delayMs` later. */
float delayFollowerLevel (EnvelopeSequencer& env, float level, float dt, float delayMs) noexcept
{
    // The line holds one entry per millisecond, and the fraction carries over so that no time is
    // lost. Blocks of 512 samples at 48000 Hz last 10.67 ms: the first writes 10 entries and the
    // second 11.
    const float ticks = dt * 1000.0f + env.delayMillisecondFraction;
    int n = (int) ticks;
    env.delayMillisecondFraction = ticks - (float) n;
    n = std::clamp (n, 0, EnvelopeSequencer::delayLineSize);

    for (int i = 0; i < n; ++i)
    {
        env.delayLine[(size_t) env.delayWriteIndex] = level;
        env.delayWriteIndex = (env.delayWriteIndex + 1) % EnvelopeSequencer::delayLineSize;
    }
    env.delayFillCount = std::min (env.delayFillCount + n, EnvelopeSequencer::delayLineSize - 1);

    // Read only what was written since the follower started: the entry d ms back sits at
    // w - d - 1, so d may reach fill - 1, not fill (which would read one entry of old history).
    const int d = std::min ((int) std::lround (delayMs), env.delayFillCount - 1);
    // This covers both a delay of zero and a line with too little history to read back.
    if (d <= 0)
        return level;
    // The size is added because % keeps a negative sign: write index 3 and d = 10 give -8, which
    // becomes 8184.
    const int index = ((env.delayWriteIndex - d - 1) % EnvelopeSequencer::delayLineSize + EnvelopeSequencer::delayLineSize)
                    % EnvelopeSequencer::delayLineSize;
    return env.delayLine[(size_t) index];
}

float runFollower (EnvelopeSequencer& env, const EnvelopeBlockContext& block) noexcept
{
    const float peak = env.followerInput.load (std::memory_order_relaxed) == FollowerInput::sidechain ? block.sidechainPeak
                                                                                                      : block.inputPeak;
    const float x0 = std::clamp (peak, 0.0f, 1.0f);
    const float gain = env.followerGain ([] (float g) { return std::pow (10.0f, (g * 48.0f - 12.0f) / 20.0f); },
                                         load (env.params.followGain));
    const float x = std::clamp (x0 * gain, 0.0f, 1.0f);
    const float dt = (float) block.numSamples / (float) block.sampleRate;

    // The times are in seconds on an exponential scale: rise runs from 0.1 ms to 1 s and fall from
    // 1 ms to 10 s. A rise setting of 0.5 gives 10 ms.
    const float timeConstant = x > env.followerLevel
                                   ? env.riseTime ([] (float r) { return std::pow (10.0f, 4.0f * r) * 0.0001f; }, load (env.params.followRise))
                                   : env.fallTime ([] (float f) { return std::pow (10.0f, 4.0f * f) * 0.001f; }, load (env.params.followFall));
    // Using the block's duration in the exponential keeps the speed independent of block size:
    // after one time constant, about 63 percent of the gap to x is closed.
    const float decay = env.followerDecay ([] (float t, float c) { return std::exp (-t / c); }, dt, timeConstant);
    env.followerLevel = x + decay * (env.followerLevel - x);
    const float y = std::clamp (env.followerLevel, 0.0f, 1.0f);

    const float delayed = delayFollowerLevel (env, y, dt, followerDelayMs (env, block.tempo));
    env.outputValue.store (delayed);

    // The page's scope: one point of input and output peaks every 8 ms.
    env.scopeSampleCount += block.numSamples;
    env.scopeInputPeak = std::max (env.scopeInputPeak, x);
    env.scopeOutputPeak = std::max (env.scopeOutputPeak, delayed);
    if (env.scopeSampleCount >= (int) (block.sampleRate * 0.008))
    {
        const int counter = env.scopeWriteCounter.load();
        const auto slot = (size_t) (counter % EnvelopeSequencer::scopeSize);
        env.scopeEnvelope[slot].store (env.scopeOutputPeak);
        env.scopeInput[slot].store (env.scopeInputPeak);
        // The counter moves only after both slots are stored, so a reader that sees the new count
        // finds the point complete.
        env.scopeWriteCounter.store (counter + 1);
        env.scopeInputPeak = env.scopeOutputPeak = 0.0f;
        env.scopeSampleCount = 0;
    }
    return delayed;
}

float runSequencer (EnvelopeSequencer& env, const EnvelopeRows& rows, const EnvelopeBlockContext& block) noexcept
{
    const int length = std::clamp (rows.length.load(), 1, maxSteps);
    const float swing = envelopeSwing (env);
    const int division = envelopeDivision (env, block.division);
    const double increment = division == block.division ? block.stepIncrement
                                                        : stepIncrement (division, block.tempo, block.sampleRate);
    const auto advance = (float) ((double) block.numSamples * increment);
    env.phase += advance;

    // Several steps may pass in one long block.
    int step = env.currentStep.load();
    int passed = 0;
    while (env.phase >= swungStepLength (step, swing))
    {
        env.phase -= swungStepLength (step, swing);
        step = (step + 1) % length;
        env.currentStep.store (step);
        ++passed;
    }

    // After the pattern is shortened the stored step may lie past its end: step 12 in a length of
    // 8 plays as step 7 until the next boundary.
    const int current = std::min (step, length - 1);
    const auto group = mergeGroupOf (current, length, rows.merge);
    const int offset = current - group.leader;

    // The group decides whether it plays when the cursor enters it: during this block, at the start
    // of playback, or by a placement.
    const bool entered = env.enterPending || passed > offset;
    env.enterPending = false;
    // Having passed more steps than the offset means the cursor came from outside the group. At
    // offset 1, one step passed means it was already on the leader, while two mean it has just
    // entered. The draw happens once and sittingOut keeps its result for later blocks.
    if (entered)
    {
        env.sittingOut = ! groupPlays (rows.probability[(size_t) group.leader].load(), block.chance);
        env.repeat = 0;
    }
    // The phase has already advanced, so a silent group takes its full time while the level holds
    // where it was.
    if (env.sittingOut)
    {
        env.outputValue.store (env.slewedValue);
        return env.slewedValue;
    }

    const int waveform = rows.waveforms[(size_t) group.leader].load();
    const int ratchet = std::clamp (rows.ratchets[(size_t) group.leader].load(), 1, maxRatchet);
    float p = std::clamp (((float) offset + env.phase) / (float) group.size, 0.0f, 1.0f);
    if (ratchet > 1)
    {
        // Each repeat runs the shape from its start, and a "Random" shape draws once per repeat.
        const int repeat = ratchetRepeat (p, ratchet);
        if (isRandomStep (waveform) && (entered || repeat != env.repeat) && block.random != nullptr)
            env.heldRandom = drawHeldRandom (*block.random);
        env.repeat = repeat;
        p = ratchetPosition (p, ratchet);
    }
    else if (isRandomStep (waveform) && offset == 0 && env.phase < 2.0f * advance && block.random != nullptr)
        env.heldRandom = drawHeldRandom (*block.random);

    const float target = std::clamp (rows.values[(size_t) group.leader].load() + 0.2f * waveShape (waveform, p, env.heldRandom),
                                      0.0f, 1.0f);
    // A slew of 0 jumps straight to the target; a slew of 1 closes 3 percent of the gap on each
    // call.
    env.slewedValue += (1.0f - load (env.params.slew) * 0.97f) * (target - env.slewedValue);
    env.outputValue.store (env.slewedValue);
    return env.slewedValue;
}
} // namespace

void placeEnvelopeAt (EnvelopeSequencer& env, const EnvelopeRows& rows, double songSteps, bool entering) noexcept
{
    const int length = std::clamp (rows.length.load(), 1, maxSteps);
    const auto place = placeSwung (songSteps, length, envelopeSwing (env));
    const int step = place.step;
    const double position = place.into;

    const int before = env.currentStep.load();
    env.currentStep.store (step);
    env.phase = (float) position;
    // A pending entry is kept until runSequencer consumes it, so a second placement into the same
    // step cannot cancel it. Being placed again in an unchanged step does not cause a new draw.
    env.enterPending = env.enterPending || entering || step != before;
}

int envelopeDivision (const EnvelopeSequencer& env, int sharedDivision) noexcept
{
    return env.ownRate.load (std::memory_order_relaxed) ? roundChoice (load (env.params.timeDivision), numDivisions - 1)
                                                        : sharedDivision;
}

bool isActive (const EnvelopeSequencer& env) noexcept
{
    return isOn (env.params.externalOut) || (isOn (env.params.seqActive) && env.anyTargetOn());
}

float envelopeSwing (const EnvelopeSequencer& env) noexcept { return load (env.params.swing) * fullSwing; }

bool playsSteps (const EnvelopeSequencer& env) noexcept
{
    return isActive (env) && roundChoice (load (env.params.sourceMode), 1) == 0 && ! env.mapLearnRequest.load (std::memory_order_relaxed);
}

int controllerValueToSend (EnvelopeSequencer& env, float value) noexcept
{
    // An output that went bad (see the processing pass's recovery) sends 0, never an undefined number.
    const int c = value >= 0.0f ? (int) (std::min (value, 1.0f) * 127.0f) : 0;
    // Values are compared after truncation to 7 bits: 0.500 and 0.503 both give 63, so the second
    // returns -1 and nothing is sent.
    if (c == env.lastSentCc)
        return -1;
    env.lastSentCc = c;
    return c;
}

float followerDelayMs (const EnvelopeSequencer& env, double tempo) noexcept
{
    float ms;
    if (isOn (env.params.followDelaySync))
        ms = (float) divisionMilliseconds (roundChoice (load (env.params.followDelayDivision), numDivisions - 1), tempo);
    else
        ms = load (env.params.followDelay) * load (env.params.followDelay) * 1000.0f;
    // The upper limit keeps the delay within the 8192 one-millisecond entries of the delay line.
    return std::clamp (ms, 0.0f, 8000.0f);
}

int runEnvelopeBlock (EnvelopeSequencer& env, const EnvelopeRows& rows, const EnvelopeBlockContext& block) noexcept
{
    const bool active = isActive (env);

    const bool learning = env.mapLearnRequest.load();
    if (learning && ! env.previousMapLearn)
        env.mapLearnPosition.store (0.0f);
    env.previousMapLearn = learning;
    if (learning)
    {
        env.followerRunning = false;
        return runLearnRamp (env, block);
    }

    if (active && roundChoice (load (env.params.sourceMode), 1) == 1)
    {
        if (! env.followerRunning)
        {
            // The follower starts from silence whenever another source or an idle block came
            // between. Setting the fill count to 0 hides old delay entries without clearing the
            // line.
            env.followerLevel = 0.0f;
            env.delayFillCount = 0;
            env.delayMillisecondFraction = 0.0f;
        }
        env.followerRunning = true;
        return controllerValueToSend (env, runFollower (env, block));
    }

    env.followerRunning = false;
    // Only the sequencer depends on the transport; the follower and the learn ramp have returned
    // above and also run while playback is stopped.
    if (! active || ! block.isPlaying)
        return -1;
    return controllerValueToSend (env, runSequencer (env, rows, block));
}
} // namespace kolvane

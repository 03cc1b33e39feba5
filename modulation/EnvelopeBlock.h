#pragma once

#include "modulation/EnvelopeSequencer.h"
#include "modulation/Swing.h"

#include <juce_core/juce_core.h>

namespace kolvane
{
/** What an envelope needs to know about the block it runs in. */
struct EnvelopeBlockContext
{
    int numSamples = 0;
    int division = 0;           // the shared division
    double stepIncrement = 0.0; // steps per sample of the shared division
    bool isPlaying = false;
    float inputPeak = 0.0f;     // the larger of the block's two input peaks
    float sidechainPeak = 0.0f; // the same for the sidechain bus; 0 when none is routed
    double sampleRate = 44100.0;
    double tempo = 120.0;
    juce::Random* random = nullptr; // draws for "Random" steps
    juce::Random* chance = nullptr; // draws for the steps' probabilities
};

/** Stands the envelope's sequencer, playing `rows`, at `songSteps` steps from the song's start, swing
    included: its pattern wraps from the song's start. With `entering`, the group it lands in decides anew whether it
    plays (a jump); otherwise only when the step moved (a block-by-block placement). */
void placeEnvelopeAt (EnvelopeSequencer& env, const EnvelopeRows& rows, double songSteps, bool entering) noexcept;

/** Runs one envelope for one block: the learn ramp, the follower or the step sequencer over `rows`.
    Returns the controller value to send at the start of the block, or -1 for none. */
int runEnvelopeBlock (EnvelopeSequencer& env, const EnvelopeRows& rows, const EnvelopeBlockContext& block) noexcept;

/** The division an envelope's sequencer steps at: its own `envTimeDivision` while its own rate is on,
    otherwise the shared one. */
int envelopeDivision (const EnvelopeSequencer& env, int sharedDivision) noexcept;

/** Whether the envelope runs at all: it sends its controller, or its sequencer is on and pulls a target. */
bool isActive (const EnvelopeSequencer& env) noexcept;

/** The envelope's swing, 0..fullSwing. */
float envelopeSwing (const EnvelopeSequencer& env) noexcept;

/** Whether the envelope plays its steps this block (on, and set to its sequencer rather than the
    follower); its current step and phase then say where it stands. */
bool playsSteps (const EnvelopeSequencer& env) noexcept;

/** Only the 7-bit step of the value matters: returns the value to send, or -1 when it has not moved. */
int controllerValueToSend (EnvelopeSequencer& env, float value) noexcept;

/** The follower's delay in milliseconds for the instance's delay settings, within 0..8000. */
float followerDelayMs (const EnvelopeSequencer& env, double tempo) noexcept;
} // namespace kolvane

/*
 * Renders one envelope's pattern as a single-track MIDI file of controller messages and saves it
 * where the user chooses. The builder first copies the pattern's atomics and draws the random
 * values, then walks the steps tick by tick, working out each level from the copies and writing it
 * only when the rounded value changes. The exporter builds the file before it opens the dialog,
 * and the dialog's callback writes it once a path comes back.
 */
#include "state/EnvelopeMidiExport.h"

#include "state/InstanceState.h"
#include "state/ParameterLayout.h"
#include "modulation/TempoClock.h"
#include "modulation/MergeGroup.h"
#include "modulation/StepSequencer.h"
#include "modulation/Waveforms.h"

namespace kolvane
{
namespace
{
constexpr int ticksPerQuarter = 480;

/** Halves away from zero. */
juce::int64 roundTicks (double value) { return (juce::int64) std::llround (value); }
} // namespace

juce::MidiFile buildEnvelopeMidiFile (InstanceState& p, int instance, juce::Random& random)
{
    const auto index = (size_t) juce::jlimit (0, numEnvelopes - 1, instance);
    const auto& env = p.envelopes[index];
    const auto& rows = p.pattern.envelopes[index];

    // A snapshot of the pattern: the audio thread and the page may go on changing it.
    const int length = juce::jlimit (1, maxSteps, rows.length.load());
    const int controller = juce::jlimit (0, 127, env.ccNumber.load());
    // An envelope at its own rate plays, and so is written, at its own division.
    const auto divisionId = env.ownRate.load() ? instanceParameterId ("envTimeDivision", (int) index) : juce::String ("timeDivision");
    const int division = juce::jlimit (0, numDivisions - 1, juce::roundToInt (p.parameterTree().getRawParameterValue (divisionId)->load()));
    std::array<float, maxSteps> values {};
    std::array<int, maxSteps> waveforms {};
    StepRow<bool> merges;
    std::array<float, maxSteps> randomValues {};
    // A ratcheted step repeats its shape; a "Random" one takes a value of its own for every repeat.
    // Probability is not written: the file plays every step.
    std::array<int, maxSteps> ratchets {};
    // The first repeat uses `randomValues`, so only repeats 1 and up need a slot here, each at its
    // number minus one.
    std::array<std::array<float, maxRatchet - 1>, maxSteps> repeatRandomValues {};
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
    {
        values[i] = rows.values[i].load();
        waveforms[i] = rows.waveforms[i].load();
        merges[i].store (rows.merge[i].load());
        ratchets[i] = juce::jlimit (1, maxRatchet, rows.ratchets[i].load());
    }
    for (auto& r : randomValues)
        r = 2.0f * random.nextFloat() - 1.0f;
    for (size_t i = 0; i < (size_t) maxSteps; ++i)
        for (int k = 1; k < ratchets[i]; ++k)
            repeatRandomValues[i][(size_t) k - 1] = 2.0f * random.nextFloat() - 1.0f;

    // A whole note is four quarters, so a 1/16 step is 120 ticks and a 1/1 step 1920.
    const double ticksPerStep = divisionWholeNotes[(size_t) division] * 4.0 * ticksPerQuarter;
    const double bpm = p.hostTempo.load();
    // A tempo below 1 is written as 120, which gives 500000 microseconds and keeps the divisor
    // away from zero.
    const int microsecondsPerQuarter = (int) std::llround (60000000.0 / (bpm < 1.0 ? 120.0 : bpm));
    // A 1/1 step is sampled every 16 ticks; steps under 240 ticks are sampled at every tick, as
    // the loop needs a stride of at least 1.
    const int subStep = std::max (1, (int) (ticksPerStep / 120.0));

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter), 0.0);

    // No controller value is -1, so the first point is written whatever its level.
    int lastValue = -1;
    const auto roundedStep = roundTicks (ticksPerStep);
    for (int s = 0; s < length; ++s)
    {
        const auto group = mergeGroupOf (s, length, merges);
        const auto leader = (size_t) group.leader;
        if (roundedStep <= 0)
            continue;
        for (juce::int64 t = 0; t < roundedStep; t += subStep)
        {
            // The position runs over the whole merge group: in a group of two, the second step
            // starts at (0 + 1) / 2 = 0.5.
            const float position = juce::jlimit (0.0f, 1.0f, (float) (((double) t / ticksPerStep + (s - group.leader)) / group.size));
            const int repeat = ratchetRepeat (position, ratchets[leader]);
            const float held = repeat == 0 ? randomValues[leader] : repeatRandomValues[leader][(size_t) repeat - 1];
            const float shape = waveShape (waveforms[leader], ratchetPosition (position, ratchets[leader]), held);
            // The shape moves the level by 0.2 at most: 0.5 at a peak of 1 gives 0.7, written as
            // 89.
            const float level = juce::jlimit (0.0f, 1.0f, values[leader] + 0.2f * shape);
            const int value = (int) (level * 127.0f + 0.5f);
            if (value != lastValue)
            {
                track.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), s * ticksPerStep + (double) t);
                lastValue = value;
            }
        }
    }
    // The track lasts the full pattern even when the last value change came earlier.
    track.addEvent (juce::MidiMessage::endOfTrack(), (double) roundTicks (length * ticksPerStep));

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    midi.addTrack (track);
    return midi;
}

juce::File withMidiExtension (const juce::File& chosen)
{
    return chosen.hasFileExtension ("mid") ? chosen : chosen.withFileExtension (".mid");
}

bool writeMidiFile (const juce::MidiFile& midi, const juce::File& file)
{
    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return false;
    // JUCE opens an existing file for appending, so the old contents are dropped first; otherwise
    // the MIDI data would follow them.
    stream.setPosition (0);
    stream.truncate();
    return midi.writeTo (stream);
}

juce::File EnvelopeMidiExporter::defaultFile (int instance)
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
        .getChildFile ("KolvaneEnvelope" + juce::String (instance + 1) + ".mid");
}

void EnvelopeMidiExporter::exportEnvelopeMidi (int instance)
{
    juce::Random random;
    random.setSeedRandomly();
    // Shared, because the dialog's callback runs after this method has returned.
    auto midi = std::make_shared<juce::MidiFile> (buildEnvelopeMidiFile (owner, instance, random));

    chooser = std::make_unique<juce::FileChooser> ("Export Envelope as MIDI", defaultFile (instance), "*.mid");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [midi] (const juce::FileChooser& dialog)
                          {
                              const auto chosen = dialog.getResult();
                              // A cancelled dialog gives an empty File.
                              if (chosen != juce::File())
                                  writeMidiFile (*midi, withMidiExtension (chosen));
                          });
}
} // namespace kolvane

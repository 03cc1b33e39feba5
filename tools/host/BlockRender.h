#pragma once

// The block loop a host runs, shared by the VST3 host and by the tools that run the plug-in's own
// processor in-process, so both render the same way.
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace kolvane::host
{
/** A transport that reports a fixed tempo and play state and counts samples. */
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    bool playing = true;
    bool present = true;
    juce::int64 samplePosition = 0;
    double sampleRate = 48000.0;
    double startPpq = 0.0; // the song position at sample 0, in quarter notes
    // A loop: on reaching loopEnd the position goes back to loopStart (none unless loopEnd > loopStart).
    double loopStart = 0.0, loopEnd = 0.0;

    juce::Optional<PositionInfo> getPosition() const override;
};

/** Runs a plug-in over an input in blocks, the way a host does. */
struct RenderResult
{
    juce::AudioBuffer<float> output;
    juce::MidiMessageSequence midiOut; // timestamps in samples from the start
    double cpuSeconds = 0.0;            // processing thread time spent in processBlock (see clockCost)
    double worstBlockSeconds = 0.0;     // the most any one block took
};

/** Which channel of an input with `inputChannels` channels feeds block channel `channel`: the same
    one, or for a mono input its one channel on both main channels; -1 (silence) for a channel past
    the input's, such as a sidechain the input does not carry. */
int inputChannelFor (int channel, int inputChannels);

/** Processes `input` block by block, the way a host does; `blockSizeAt(n)` gives the size of block n
    (capped by what is left). A mono input feeds both main channels; an input of four channels also
    feeds an enabled sidechain (channels 2 and 3). `progress(done, total)`, when
    given, is told the samples done after each block. `midiIn` (timestamps in samples from the start,
    in time order as a MidiMessageSequence keeps them) reaches each block's MIDI input at its sample.
    `beforeBlock(start, size)`, when given, runs before each block is processed (a host moving
    parameters between blocks). The processor is prepared by the caller. */
RenderResult render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, FixedPlayHead& playHead,
                     const std::function<int (int)>& blockSizeAt,
                     const std::function<void (int, int)>& progress = {},
                     const juce::MidiMessageSequence* midiIn = nullptr,
                     const std::function<void (int, int)>& beforeBlock = {});

/** The notes and other events of a MIDI file, timestamps in samples at `rate` from the start (the
    file's own tempo map places them), for render's `midiIn`. False, with `error`, for a file that
    cannot be read as MIDI. */
bool readMidiNotes (const juce::File& file, double rate, juce::MidiMessageSequence& events, juce::String& error);

/** CPU time of the calling thread in seconds. */
double threadCpuSeconds();

/** What a pair of threadCpuSeconds() readings with nothing between them measures: the median of many
    such pairs. Reading a thread's CPU time is a system call that costs about as much as a whole small
    block of processing, so render() takes this off every block it times; otherwise the clock itself
    would make small blocks look much slower than they are. */
double clockCost();
} // namespace kolvane::host

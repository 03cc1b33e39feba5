/*
 * Runs an audio processor over a whole buffer in blocks whose sizes the caller picks, and collects
 * the audio, MIDI and CPU time that come out. The play head links the two sides: render() moves
 * its samplePosition before each block, and getPosition() turns that into time and song position
 * when the processor asks. Block timings have the clock's own cost, measured once, taken off. A
 * MIDI file becomes the sample-stamped sequence that render() feeds in.
 */
#include "BlockRender.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace kolvane::host
{
juce::Optional<juce::AudioPlayHead::PositionInfo> FixedPlayHead::getPosition() const
{
    if (! present)
        return {};

    PositionInfo info;
    info.setBpm (bpm);
    info.setIsPlaying (playing);
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    // At 48000 Hz and 120 bpm, sample 24000 is 0.5 s, so one quarter note past startPpq.
    double ppq = startPpq + (double) samplePosition / sampleRate * bpm / 60.0;
    if (loopEnd > loopStart)
    {
        info.setIsLooping (true);
        info.setLoopPoints (LoopPoints { loopStart, loopEnd });
        // Only the song position wraps; the sample and second counts keep growing. With a loop
        // from 4 to 8, a raw 17 becomes 4 + fmod(9, 4) = 5.
        if (ppq >= loopEnd)
            ppq = loopStart + std::fmod (ppq - loopEnd, loopEnd - loopStart);
    }
    info.setPpqPosition (ppq);
    info.setTimeSignature (TimeSignature { 4, 4 });
    return info;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
}

double clockCost()
{
    static const double cost = []
    {
        std::vector<double> spans (2001);
        for (auto& span : spans)
        {
            const double before = threadCpuSeconds();
            span = threadCpuSeconds() - before;
        }
        // Only the middle element, index 1000 of 2001, has to land in its place, so a full sort is
        // not needed. The median ignores the odd slow pair.
        std::nth_element (spans.begin(), spans.begin() + (long) spans.size() / 2, spans.end());
        return spans[spans.size() / 2];
    }();
    return cost;
}

int inputChannelFor (int channel, int inputChannels)
{
    if (channel < inputChannels)
        return channel;
    return channel < 2 && inputChannels > 0 ? 0 : -1;
}

RenderResult render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, FixedPlayHead& playHead,
                     const std::function<int (int)>& blockSizeAt, const std::function<void (int, int)>& progress,
                     const juce::MidiMessageSequence* midiIn, const std::function<void (int, int)>& beforeBlock)
{
    RenderResult result;
    const int total = input.getNumSamples();
    // The block holds every input and output channel (a sidechain's follow the main pair); the result
    // keeps the outputs.
    const int outputChannels = juce::jmax (2, processor.getTotalNumOutputChannels());
    const int channels = juce::jmax (outputChannels, processor.getTotalNumInputChannels());
    result.output.setSize (outputChannels, total);
    result.output.clear();

    // A dry run over the sizes finds the largest, so the buffer is allocated before any timing
    // starts. blockSizeAt is asked about the same block twice and must answer alike. Sizes below 1
    // become 1, or neither loop would advance.
    int largest = 1;
    for (int n = 0, done = 0; done < total; ++n)
    {
        const int size = juce::jmax (1, blockSizeAt (n));
        largest = juce::jmax (largest, size);
        done += size;
    }
    juce::AudioBuffer<float> block (channels, largest);
    juce::MidiBuffer midi;
    processor.setPlayHead (&playHead);
    clockCost(); // measured before the first block rather than inside it

    int position = 0;
    int nextIn = 0; // the first event of midiIn not yet handed over
    for (int n = 0; position < total; ++n)
    {
        const int size = juce::jmin (juce::jmax (1, blockSizeAt (n)), total - position);
        // Resizes within the memory reserved above, so a short last block costs no allocation.
        block.setSize (channels, size, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            if (const int from = inputChannelFor (ch, input.getNumChannels()); from >= 0)
                block.copyFrom (ch, 0, input, from, position, size);
            else
                block.clear (ch, 0, size);

        // The input's events are in time order: each block takes up its own from where the last one
        // stopped rather than looking through them all.
        midi.clear();
        // With position 512 and size 256, an event at 700 goes in at offset 188, while one at 768
        // waits for the next block.
        for (; midiIn != nullptr && nextIn < midiIn->getNumEvents(); ++nextIn)
        {
            const auto& message = midiIn->getEventPointer (nextIn)->message;
            const auto at = (int) std::llround (message.getTimeStamp());
            if (at >= position + size)
                break;
            if (at >= position)
                midi.addEvent (message, at - position);
        }
        playHead.samplePosition = position;
        if (beforeBlock)
            beforeBlock (position, size);

        const double before = threadCpuSeconds();
        processor.processBlock (block, midi);
        // Readings vary, so a very short block could come out negative without the floor.
        const double spent = std::max (0.0, threadCpuSeconds() - before - clockCost());
        result.cpuSeconds += spent;
        result.worstBlockSeconds = juce::jmax (result.worstBlockSeconds, spent);

        for (int ch = 0; ch < outputChannels; ++ch)
            result.output.copyFrom (ch, position, block, ch, 0, size);
        for (const auto metadata : midi)
            result.midiOut.addEvent (metadata.getMessage(), (double) (position + metadata.samplePosition));

        position += size;
        if (progress)
            progress (position, total);
    }

    // The play head belongs to the caller and may be gone before the processor is.
    processor.setPlayHead (nullptr);
    return result;
}

bool readMidiNotes (const juce::File& file, double rate, juce::MidiMessageSequence& events, juce::String& error)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
    {
        error = file.getFullPathName() + ": is not a MIDI file this tool can read";
        return false;
    }
    // The conversion needs the tempo events, so it runs before the loop below leaves meta events
    // out.
    midi.convertTimestampTicksToSeconds();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* held : *midi.getTrack (t))
            if (! held->message.isMetaEvent())
            {
                auto message = held->message;
                message.setTimeStamp (std::round (message.getTimeStamp() * rate));
                events.addEvent (message);
            }
    // Tracks are added one after another, and render() stops at the first event past its block, so
    // order matters.
    events.sort();
    return true;
}
} // namespace kolvane::host

/*
 * Checks, reads and writes WAV files, and turns a failure to read into a short reason the user can
 * act on. A file is looked at twice: walkHeader() collects the raw header fields, then the
 * framework's reader opens the same file, and inspectWav() compares the two to catch audio that is
 * cut short. readWav() goes through inspectWav() first, so its buffer sizes rest on limits already
 * checked. Empty strings mean success in both.
 */
#include "WavIO.h"

namespace kolvane::host
{
namespace
{
/** Where the header's own fields say the audio is. The framework's reader pads a short file with
    silence and refuses odd formats without saying why, so the header is walked here to give the user
    a reason. */
struct HeaderFields
{
    // riff is also set for an RF64 file; rf64 then tells the two apart.
    bool riff = false, rf64 = false, hasFormat = false, hasData = false;
    int formatTag = 0, channels = 0, bitsPerSample = 0;
    juce::uint32 sampleRate = 0;
    // dataStart is the byte offset in the file of the first sample, just after the data chunk's
    // size field.
    juce::int64 dataStart = 0, dataBytes = 0;
};

// Expects the stream at its start and leaves it wherever the walk ended. When the opening tags do
// not match, the other fields keep their zeros.
HeaderFields walkHeader (juce::InputStream& in)
{
    HeaderFields h;
    const auto first = in.readInt();
    in.readInt(); // the RIFF size, which writers often get wrong
    const auto wave = in.readInt();
    h.rf64 = first == (int) juce::ByteOrder::littleEndianInt ("RF64");
    h.riff = (h.rf64 || first == (int) juce::ByteOrder::littleEndianInt ("RIFF"))
             && wave == (int) juce::ByteOrder::littleEndianInt ("WAVE");
    if (! h.riff)
        return h;

    // Stops as soon as both chunks are found, so they may come in either order and later chunks
    // are not visited.
    while (! in.isExhausted() && ! (h.hasFormat && h.hasData))
    {
        const auto id = in.readInt();
        // Going through unsigned keeps a size of 2 GB or more from turning negative.
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        const auto start = in.getPosition();
        if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            h.hasFormat = true;
            h.formatTag = (juce::uint16) in.readShort();
            h.channels = (juce::uint16) in.readShort();
            h.sampleRate = (juce::uint32) in.readInt();
            // Passes over the byte rate (4 bytes) and the block alignment (2 bytes).
            in.skipNextBytes (6);
            h.bitsPerSample = (juce::uint16) in.readShort();
            if (h.formatTag == 0xfffe && size >= 40) // extensible: the real tag opens the sub-format
            {
                in.setPosition (start + 24);
                h.formatTag = (juce::uint16) in.readShort();
            }
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            h.hasData = true;
            h.dataStart = start;
            h.dataBytes = size;
        }
        // Seeks from the chunk's start, so it does not matter how much of the chunk was read.
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        if (! in.setPosition (start + size + (size & 1)))
            break;
    }
    return h;
}
} // namespace

juce::String inspectWav (const juce::File& file, WavInfo& info)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot be opened: " + in.getStatus().getErrorMessage();
    const auto fileBytes = in.getTotalLength();
    if (fileBytes == 0)
        return "is empty";

    // Header faults are tested before the reader is tried, because the reader only returns null
    // and gives no cause.
    const auto header = walkHeader (in);
    if (! header.riff)
        return "is not a WAV file";
    if (! header.hasFormat)
        return "is a WAV file without a format chunk";
    if (header.channels == 0)
        return "is a WAV file with no channels";
    if (header.channels > 2)
        return "has " + juce::String (header.channels) + " channels; the plug-in takes mono or stereo";
    if (header.sampleRate < 1000 || header.sampleRate > 768000)
        return "has a sample rate of " + juce::String (header.sampleRate) + " Hz; 1000 to 768000 Hz can be rendered";
    if (! header.hasData)
        return "is a WAV file without audio data";

    juce::WavAudioFormat wav;
    // The reader takes over the released stream; the true has the stream deleted if no reader can
    // be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return "holds " + juce::String (header.bitsPerSample) + "-bit samples of format " + juce::String (header.formatTag)
               + ", which cannot be read (8-, 16-, 24- and 32-bit integer and 32-bit float can)";

    info.sampleRate = reader->sampleRate;
    info.channels = (int) reader->numChannels;
    info.bitsPerSample = (int) reader->bitsPerSample;
    info.floatingPoint = reader->usesFloatingPointData;
    info.frames = reader->lengthInSamples;

    if (info.frames == 0)
        return "holds no audio";
    // Audio buffers count samples in int, and readWav() casts the length to int.
    if (info.frames > std::numeric_limits<int>::max())
        return "is too long to render in one piece";
    // An RF64 file's data size lives in another chunk; the reader has it, the walk above does not.
    const auto frameBytes = (juce::int64) info.channels * info.bitsPerSample / 8;
    // With data at byte 44 and 1000 stereo 16-bit frames of 4 bytes, the file needs 4044 bytes; at
    // 2044 the message says it holds 500 frames.
    if (! header.rf64 && header.dataStart + info.frames * frameBytes > fileBytes)
        return "is cut short: its header promises " + juce::String (info.frames) + " frames, the file holds "
               + juce::String ((fileBytes - header.dataStart) / juce::jmax ((juce::int64) 1, frameBytes));
    return {};
}

juce::String readWav (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    WavInfo info;
    if (auto problem = inspectWav (file, info); problem.isNotEmpty())
        return problem;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return "cannot be opened";
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        return "cannot be read to the end";
    sampleRate = reader->sampleRate;
    return {};
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // An output stream on an existing file would append to it. The old file is gone even if a
    // later step fails.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // The writer takes the stream only on success, so the unique_ptr keeps it until the null check
    // has passed.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                         (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    // 32 bits from a float buffer writes IEEE float samples.
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace kolvane::host

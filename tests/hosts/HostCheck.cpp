// kolvane-host-check: the small checks the third-party host tests need beside the hosts themselves:
// the demo beat as a file, sample-exact comparison of renders, a look at an exported file, the parts
// of a .vstpreset file, the state document inside a chunk, an LV2 state round trip through lilv,
// windows on the X display, and a question to a host's OSC server.
#include "Signals.h"
#include "WavIO.h"
#include "XScreen.h"
#include "XWindows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
// main prints this to stderr and returns 2 when the command is unknown or its argument count does
// not fit. A new command needs a line here as well as a branch in main.
const char* const usage =
    "usage: kolvane-host-check drums OUT.wav\n"
    "       kolvane-host-check compare A.wav B.wav [SAMPLES]   (only the first SAMPLES of each channel)\n"
    "       kolvane-host-check audible FILE.wav\n"
    "       kolvane-host-check vstpreset FILE.vstpreset COMP.bin\n"
    "       kolvane-host-check state-xml CHUNK.bin OUT.xml\n"
    "       kolvane-host-check lv2-state PLUGIN-URI PRESET-URI FOLDER\n"
    "       kolvane-host-check lv2-ports PLUGIN-URI\n"
    "       kolvane-host-check lv2-state-file STATE.ttl CHUNK.bin\n"
    "       kolvane-host-check lv2-state-document PLUGIN-URI DOCUMENT.xml TEMPLATE.ttl FOLDER\n"
    "       kolvane-host-check window NAME SECONDS [SHOT.png]\n"
    "       kolvane-host-check close NAME\n"
    "       kolvane-host-check osc PORT ADDRESS   (asks a host's OSC server on this machine; prints its answer)\n";

// Returns 1 so that a command can report and leave in one statement, return fail (...). Exit code
// 1 thus means a failed check, while 2 is kept for wrong usage.
int fail (const juce::String& message)
{
    std::cerr << "kolvane-host-check: " << message << "\n";
    return 1;
}

// juce::File works with full paths, so a relative argument is resolved against the working
// directory; getChildFile lets an absolute path through unchanged.
juce::File fileArg (const char* path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

// The demo beat the README's run renders: the drums signal, 8 seconds at 120 BPM, 48 kHz.
int writeDrums (const juce::File& out)
{
    // makeSignal takes the length in samples: 8 x 48000 = 384000, which at 120 BPM holds 16 beats.
    constexpr double rate = 48000.0;
    juce::AudioBuffer<float> buffer;
    if (! kolvane::render::makeSignal ("drums", rate, (int) (8 * rate), 120.0, -6.0f, buffer))
        return fail ("no drums signal");
    return kolvane::host::writeWav (out, buffer, rate) ? 0 : fail ("cannot write " + out.getFullPathName());
}

// Succeeds when both files can be read, their channel counts, lengths and rates agree, no compared
// sample differs and A's peak is above zero. The peak condition keeps two silent renders from
// counting as a match.
int compare (const juce::File& a, const juce::File& b, int samplesCompared)
{
    juce::AudioBuffer<float> left, right;
    double rateA = 0, rateB = 0;
    if (const auto problem = kolvane::host::readWav (a, left, rateA); problem.isNotEmpty())
        return fail (a.getFullPathName() + ": " + problem);
    if (const auto problem = kolvane::host::readWav (b, right, rateB); problem.isNotEmpty())
        return fail (b.getFullPathName() + ": " + problem);
    // The whole files must have the same shape even when only the first SAMPLES are compared. This
    // also lets the loops below index both buffers with A's channel count and length.
    if (left.getNumChannels() != right.getNumChannels() || left.getNumSamples() != right.getNumSamples() || rateA != rateB)
        return fail ("shapes differ: " + juce::String (left.getNumChannels()) + "x" + juce::String (left.getNumSamples())
                     + " against " + juce::String (right.getNumChannels()) + "x" + juce::String (right.getNumSamples()));
    double largest = 0.0, peak = 0.0;
    // Sample indices across the channels together, with -1 for no difference so far. If channel 0
    // differs at 500 and channel 1 from 200 to 300, the range printed is 200 to 500.
    int firstDifference = -1, lastDifference = -1;
    // Zero or a negative number means the full length, and a larger number is cut to it: 1000
    // asked of a 600-sample file compares 600.
    const int length = samplesCompared > 0 ? std::min (samplesCompared, left.getNumSamples()) : left.getNumSamples();
    for (int ch = 0; ch < left.getNumChannels(); ++ch)
        for (int i = 0; i < length; ++i)
        {
            const double x = left.getSample (ch, i), y = right.getSample (ch, i);
            const double d = std::abs (x - y);
            peak = std::max (peak, std::abs (x));
            // d != d holds only for NaN, which comes from a NaN in either file or from the same
            // infinity in both. d > 0.0 is false for NaN, so without the second test such samples
            // would pass as equal.
            if (d > 0.0 || (d != d))
            {
                firstDifference = firstDifference < 0 ? i : std::min (firstDifference, i);
                lastDifference = std::max (lastDifference, i);
            }
            // Once largest is NaN, no later d > largest is true, so it stays NaN and the largest
            // == 0.0 test at the end fails as it must.
            if (d > largest || (d != d))
                largest = d;
        }
    std::cout << "compared " << left.getNumChannels() << " x " << length << " samples, peak "
              << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS, max difference " << largest;
    if (firstDifference >= 0)
        std::cout << " (samples " << firstDifference << " to " << lastDifference << ")";
    std::cout << "\n";
    return largest == 0.0 && peak > 0.0 ? 0 : 1;
}

// Succeeds when no sample is NaN or infinite and the peak is above 1.0e-4, which is -80 dBFS. A
// file with nothing but fainter noise therefore counts as silent.
int audible (const juce::File& file)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0;
    if (const auto problem = kolvane::host::readWav (file, buffer, rate); problem.isNotEmpty())
        return fail (file.getFullPathName() + ": " + problem);
    double peak = 0.0, sumSquares = 0.0;
    juce::int64 nonFinite = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (ch, i);
            // Such samples are counted but kept out of the peak and the sum, because a single one
            // would turn the rms into NaN or infinity and hide the level of the rest.
            if (! std::isfinite (x))
            {
                ++nonFinite;
                continue;
            }
            peak = std::max (peak, (double) std::abs (x));
            sumSquares += (double) x * x;
        }
    // At least 1, so a file without samples gives an rms of 0 instead of dividing zero by zero.
    // Non-finite samples still count in the divisor.
    const double count = std::max (1, buffer.getNumChannels() * buffer.getNumSamples());
    const double rms = std::sqrt (sumSquares / count);
    // The floor of -200 makes silence print as -200.0 dBFS, well below the -80 dBFS limit for
    // passing.
    std::cout << file.getFileName() << ": " << buffer.getNumChannels() << " channels, "
              << juce::String (buffer.getNumSamples() / rate, 2) << " s at " << rate << " Hz, peak "
              << juce::String (juce::Decibels::gainToDecibels (peak, -200.0), 1) << " dBFS, rms "
              << juce::String (juce::Decibels::gainToDecibels (rms, -200.0), 1) << " dBFS, non-finite samples "
              << nonFinite << "\n";
    return nonFinite == 0 && peak > 1.0e-4 ? 0 : 1;
}

// The VST3 preset file layout: 'VST3', version, 32-character class id, offset of the chunk list;
// the list is 'List', a count, then id, offset and size of each chunk.
int vstPreset (const juce::File& file, const juce::File& componentOut)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return fail ("cannot read " + file.getFullPathName());
    // false makes the stream read from data without a copy, so data has to outlive it and stay
    // unchanged. Chunks are later cut from the same block by their file offsets.
    juce::MemoryInputStream in (data, false);
    char tag[5] = {};
    // Moves the stream on by four bytes, so the calls have to follow the order of the file's
    // fields.
    auto readTag = [&] { in.read (tag, 4); return juce::String (tag, 4); };
    // The fixed header takes 4 + 4 + 32 + 8 = 48 bytes. The size test comes first, so the tag is
    // read only from a file that can hold the whole header.
    if (data.getSize() < 48 || readTag() != "VST3")
        return fail (file.getFileName() + ": no VST3 preset header");
    const int version = in.readInt();
    // The 33rd byte stays zero and ends the string when the id is printed.
    char classId[33] = {};
    in.read (classId, 32);
    const auto listOffset = in.readInt64();
    // The list starts after the header and needs at least 8 bytes for its tag and count. In a file
    // of 1000 bytes the offset may run from 48 to 992.
    if (listOffset < 48 || listOffset + 8 > (juce::int64) data.getSize())
        return fail (file.getFileName() + ": chunk list outside the file");
    in.setPosition (listOffset);
    if (readTag() != "List")
        return fail (file.getFileName() + ": no chunk list");
    const int count = in.readInt();
    std::cout << file.getFileName() << ": version " << version << ", class " << classId << ", chunks";
    juce::MemoryBlock component, info;
    for (int i = 0; i < count; ++i)
    {
        const auto id = readTag();
        const auto offset = in.readInt64();
        const auto size = in.readInt64();
        // Chunk data has to lie between the header and the list. With the list at 1000, a chunk of
        // 900 bytes at 48 ends at 948 and passes, while one at 200 ends at 1100 and fails. Reading
        // an entry past the end of the file gives offset 0, so a count that is too large also
        // stops here.
        if (offset < 48 || size < 0 || offset + size > listOffset)
            return fail (file.getFileName() + ": chunk " + id + " outside the data");
        std::cout << " " << id << "(" << size << ")";
        // Only Comp and Info are copied; other chunks are just listed. If an id appears twice, the
        // later chunk replaces the earlier one.
        if (id == "Comp")
            component = juce::MemoryBlock (data.begin() + offset, (size_t) size);
        if (id == "Info")
            info = juce::MemoryBlock (data.begin() + offset, (size_t) size);
    }
    std::cout << "\n";
    // An empty Comp chunk is treated like a missing one, since neither gives a state to write.
    if (component.isEmpty())
        return fail (file.getFileName() + ": no component state (Comp chunk)");
    // The Info chunk is optional: if it is absent or is not valid XML, parseXML returns null and
    // no attributes are printed. The exit code does not depend on it.
    if (auto xml = juce::parseXML (info.toString()))
        for (auto* attr : xml->getChildWithTagNameIterator ("Attr"))
            std::cout << "  " << attr->getStringAttribute ("id") << " = " << attr->getStringAttribute ("value") << "\n";
    return componentOut.replaceWithData (component.getData(), component.getSize()) ? 0 : fail ("cannot write " + componentOut.getFullPathName());
}

// Takes a chunk such as vstpreset or lv2-state-file writes. getXmlFromBinary undoes
// AudioProcessor::copyXmlToBinary and returns null when the data does not begin with the header
// that function writes.
int stateXml (const juce::File& chunkFile, const juce::File& out)
{
    juce::MemoryBlock chunk;
    if (! chunkFile.loadFileAsData (chunk))
        return fail ("cannot read " + chunkFile.getFullPathName());
    // The chunk carries its own length, so a host's data after it (the VST3 wrapper's) is left alone.
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    if (xml == nullptr)
        return fail (chunkFile.getFileName() + " holds no state document");
    return out.replaceWithText (xml->toString()) ? 0 : fail ("cannot write " + out.getFullPathName());
}

//==============================================================================
// A minimal LV2 host on lilv: the features the framework's LV2 wrapper requires, and the plug-in's
// own state interface for reading what it stores.
struct UridMap
{
    // The two containers describe one numbering and must grow together: the URI with id n is
    // uris[n - 1].
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    // Numbers URIs in the order they are first asked for. LV2 reserves 0 for no URID, so the first
    // URI gets 1 and the second 2, and asking for the first again returns 1.
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // emplace leaves an existing entry alone and reports added as false, so the new number is
        // used, and uris extended, only for a URI not seen before.
        const auto [it, added] = self.ids.emplace (uri, (LV2_URID) self.uris.size() + 1);
        if (added)
            self.uris.emplace_back (uri);
        return it->second;
    }

    static const char* unmap (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        auto& self = *static_cast<UridMap*> (handle);
        // Ids outside 1 to uris.size() give null. The test for 1 also keeps urid - 1 from wrapping
        // round at 0.
        return urid >= 1 && urid <= self.uris.size() ? self.uris[urid - 1].c_str() : nullptr;
    }
};

// Holds the feature list together with the data it points to. The members store addresses of one
// another, so an Lv2Host must stay where it was built and not be copied or moved, and it must
// outlive the calls that are given features.
struct Lv2Host
{
    Lv2Host()
    {
        mapFeatureData = { &urids, UridMap::map };
        unmapFeatureData = { &urids, UridMap::unmap };
        const auto intType = UridMap::map (&urids, LV2_ATOM__Int);
        // The option entries carry pointers to blockSize and minBlockSize, not their values, and
        // announce blocks of 1 to 512 frames. The array travels without a length, so the all-zero
        // entry is what marks its end.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockSize },
            { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        mapFeature = { LV2_URID__map, &mapFeatureData };
        unmapFeature = { LV2_URID__unmap, &unmapFeatureData };
        // Taken after options has been filled. Adding entries later could move the vector's
        // storage and leave this pointer dangling.
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        // The null pointer ends the list, as LV2 feature arrays carry no count.
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
    }

    UridMap urids;
    LV2_URID_Map mapFeatureData {};
    LV2_URID_Unmap unmapFeatureData {};
    int32_t blockSize = 512, minBlockSize = 1;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {}, unmapFeature {}, optionsFeature {}, boundedFeature {};
    std::vector<const LV2_Feature*> features;
};

/** The chunk the plug-in stores through its state interface (base64 text under one key). */
juce::MemoryBlock storedChunk (LilvInstance* instance, Lv2Host& host)
{
    // Receives what the plug-in passes to the store callback. Key, type and flags are ignored and
    // a later value would overwrite an earlier one, so this relies on the plug-in storing a single
    // value.
    struct Capture
    {
        juce::String text;
        static LV2_State_Status store (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            // The String copies the bytes, because the value belongs to the plug-in and need not
            // last beyond this call. The size may include the closing NUL, which is not part of
            // the base64 text and is trimmed.
            static_cast<Capture*> (handle)->text = juce::String::fromUTF8 (static_cast<const char*> (value), (int) size).trimCharactersAtEnd (juce::String::charToString (0));
            return LV2_STATE_SUCCESS;
        }
    } capture;
    // Null when the plug-in offers no state interface. The chunk then stays empty, as it does when
    // save reports an error; documentOf turns that into empty text and the round-trip checks fail
    // on it.
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    juce::MemoryBlock chunk;
    if (state != nullptr && state->save (lilv_instance_get_handle (instance), Capture::store, &capture,
                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data()) == LV2_STATE_SUCCESS)
        chunk.fromBase64Encoding (capture.text);
    return chunk;
}

// The wrapper's only input control ports are its freewheel and enable switches, which the state
// leaves out; the plug-in's settings all travel in its chunk.
const void* portValue (const char*, void*, uint32_t* size, uint32_t* type)
{
    *size = 0;
    *type = 0;
    // With a null value lilv records nothing for the port.
    return nullptr;
}

// lilv calls this for port values found in a state. There is nothing to set, because the instances
// here are used for their state alone and their ports are never connected.
void setPortValue (const char*, void*, const void*, uint32_t, uint32_t) {}

// Empty text means that the chunk holds no document. Two such results compare equal, so the
// callers also test isNotEmpty before they report success.
juce::String documentOf (const juce::MemoryBlock& chunk)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->toString() : juce::String();
}

/** lilv's world with every installed bundle loaded, and the plug-in of one URI in it (or none). */
struct Lv2World
{
    // The member initialiser has already created the world when this body runs. The bundles must
    // be loaded before the lookup, or the plug-in list would be empty.
    explicit Lv2World (const juce::String& pluginUri)
    {
        lilv_world_load_all (world);
        uri = lilv_new_uri (world, pluginUri.toRawUTF8());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    }

    ~Lv2World()
    {
        // The node was created in the world, so it is freed first.
        lilv_node_free (uri);
        lilv_world_free (world);
    }

    LilvWorld* world = lilv_world_new();
    LilvNode* uri = nullptr;
    // Borrowed from the world's plug-in list: it is not freed here and is valid only as long as
    // the world is. Null means the URI was not found, which callers check before using it.
    const LilvPlugin* plugin = nullptr;
};

/** Saves an instance's state to FOLDER/state.ttl as a host saves a session. */
bool saveState (Lv2World& lv2, LilvInstance* instance, Lv2Host& host, const juce::File& folder)
{
    // The same folder serves as the place for copied files, for links and for the saved state. The
    // scratch folder is left null.
    const auto dir = folder.getFullPathName();
    auto* saved = lilv_state_new_from_instance (lv2.plugin, instance, &host.mapFeatureData, nullptr, dir.toRawUTF8(),
                                                dir.toRawUTF8(), dir.toRawUTF8(), portValue, nullptr,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, host.features.data());
    // lilv_state_save returns 0 on success. The null test comes first so that a state that could
    // not be made is not passed on.
    const bool ok = saved != nullptr
                 && lilv_state_save (lv2.world, &host.mapFeatureData, &host.unmapFeatureData, saved, nullptr, dir.toRawUTF8(),
                                     "state.ttl") == 0;
    if (saved != nullptr)
        lilv_state_free (saved);
    return ok;
}

// Applies the preset to one instance, saves that instance's state, restores the file into a second
// instance and compares what the two store. Success needs a document that is not empty and is the
// same in both.
int lv2State (const juce::String& pluginUri, const juce::String& presetUri, const juce::File& folder)
{
    // Whatever FOLDER held is deleted, so a state.ttl from an earlier run cannot be taken for this
    // one's. The argument should name a folder kept for this purpose.
    folder.deleteRecursively();
    folder.createDirectory();
    Lv2Host host;
    Lv2World lv2 (pluginUri);
    auto* world = lv2.world;
    const auto* plugin = lv2.plugin;
    if (plugin == nullptr)
        return fail ("lilv finds no plug-in " + pluginUri);

    // The instance is neither activated nor run; it only has its state restored and saved.
    auto* first = lilv_plugin_instantiate (plugin, 48000.0, host.features.data());
    if (first == nullptr)
        return fail ("the plug-in does not instantiate");

    // The preset, as a host's preset menu applies it.
    auto* preset = lilv_new_uri (world, presetUri.toRawUTF8());
    // Loading the plug-in bundles reads just their manifests and need not bring in a preset's own
    // data. This loads it into the world, where lilv_state_new_from_world looks for it.
    lilv_world_load_resource (world, preset);
    auto* presetState = lilv_state_new_from_world (world, &host.mapFeatureData, preset);
    if (presetState == nullptr)
        return fail ("lilv cannot read the preset " + presetUri);
    std::cout << "preset \"" << lilv_state_get_label (presetState) << "\" applied through lilv\n";
    lilv_state_restore (presetState, first, setPortValue, nullptr, 0, host.features.data());
    // Taken from the plug-in after the restore and not from the preset itself, so it shows what
    // the plug-in made of the preset. It is the reference for the comparison below.
    const auto fromPreset = storedChunk (first, host);

    // Saved as a host saves a session, then restored into a new instance from the file alone.
    if (! saveState (lv2, first, host, folder))
        return fail ("lilv cannot save the state");
    std::cout << "state saved to " << folder.getChildFile ("state.ttl").getFullPathName() << "\n";

    // A new instance starts from its defaults, so a match with the first can only come from the
    // saved file or from the defaults being the same.
    auto* second = lilv_plugin_instantiate (plugin, 48000.0, host.features.data());
    auto* loaded = lilv_state_new_from_file (world, &host.mapFeatureData, nullptr,
                                             folder.getChildFile ("state.ttl").getFullPathName().toRawUTF8());
    if (second == nullptr || loaded == nullptr)
        return fail ("lilv cannot read the saved state back");
    lilv_state_restore (loaded, second, setPortValue, nullptr, 0, host.features.data());
    const auto restored = storedChunk (second, host);

    // The check compares the XML text inside the chunks. The raw chunks are written beside
    // state.ttl, so a difference can be looked into afterwards.
    const auto presetDocument = documentOf (fromPreset), restoredDocument = documentOf (restored);
    folder.getChildFile ("preset-chunk.bin").replaceWithData (fromPreset.getData(), fromPreset.getSize());
    folder.getChildFile ("restored-chunk.bin").replaceWithData (restored.getData(), restored.getSize());
    std::cout << "state document after the preset: " << presetDocument.length() << " characters; after save and restore: "
              << restoredDocument.length() << " characters, " << (presetDocument == restoredDocument ? "identical" : "DIFFERENT")
              << "\n";

    // States, instances and the preset node are released here because lv2 frees the world they
    // depend on when the function returns.
    for (auto* state : { presetState, loaded })
        lilv_state_free (state);
    lilv_instance_free (first);
    lilv_instance_free (second);
    lilv_node_free (preset);
    return presetDocument.isNotEmpty() && presetDocument == restoredDocument ? 0 : 1;
}
/** A state document of our own making (one a host could hold after automation) restored through lilv
    from a state file, saved by lilv and restored into a new instance: the plug-in must store the same
    document after each restore. TEMPLATE.ttl is a state file lilv saved earlier; only its chunk is
    replaced. Writes FOLDER/first.xml and FOLDER/second.xml. */
int lv2StateDocument (const juce::String& pluginUri, const juce::File& documentFile, const juce::File& templateFile,
                      const juce::File& folder)
{
    // FOLDER is emptied before the inputs are read, so DOCUMENT.xml and TEMPLATE.ttl have to lie
    // outside it.
    folder.deleteRecursively();
    folder.createDirectory();
    const auto document = juce::parseXML (documentFile);
    if (document == nullptr)
        return fail ("cannot read " + documentFile.getFullPathName());
    juce::MemoryBlock chunk;
    // Wraps the document in the same binary form that getXmlFromBinary reads, so the plug-in gets
    // a chunk laid out like its own.
    juce::AudioProcessor::copyXmlToBinary (*document, chunk);

    const auto text = templateFile.loadFileAsString();
    // Splits the template around its quoted literal: before runs up to and including the type
    // marker, and rest starts at the opening quote.
    const auto before = text.upToFirstOccurrenceOf (":StateString>", true, false);
    const auto rest = text.fromFirstOccurrenceOf (":StateString>", false, false).trimStart();
    // upToFirstOccurrenceOf returns the whole text when the marker is missing, so equal lengths
    // mean that there is no state string to replace.
    if (before.length() == text.length() || ! rest.startsWithChar ('"'))
        return fail (templateFile.getFullPathName() + " holds no state string");
    // Drops the opening quote, then keeps what follows the closing one. Ending at the next quote
    // works because the base64 text contains none. The rest of the template, with its other
    // properties and punctuation, is carried over as it was.
    const auto after = rest.substring (1).fromFirstOccurrenceOf ("\"", false, false);
    const auto hostile = folder.getChildFile ("hostile.ttl");
    hostile.replaceWithText (before + " \"" + chunk.toBase64Encoding() + "\"" + after);

    Lv2Host host;
    Lv2World lv2 (pluginUri);
    auto* world = lv2.world;
    const auto* plugin = lv2.plugin;
    if (plugin == nullptr)
        return fail ("lilv finds no plug-in " + pluginUri);

    // Builds a new instance for each file, so no settings carry over from one restore to the next.
    // The caller owns the returned instance; null means that the plug-in did not instantiate or
    // the file could not be read.
    auto restoreFrom = [&] (const juce::File& file) -> LilvInstance*
    {
        auto* instance = lilv_plugin_instantiate (plugin, 48000.0, host.features.data());
        auto* state = lilv_state_new_from_file (world, &host.mapFeatureData, nullptr, file.getFullPathName().toRawUTF8());
        if (instance != nullptr && state != nullptr)
            lilv_state_restore (state, instance, setPortValue, nullptr, 0, host.features.data());
        // The state is needed only while lilv_state_restore runs, so it can go before the instance
        // is used.
        if (state != nullptr)
            lilv_state_free (state);
        return state != nullptr ? instance : nullptr;
    };

    auto* first = restoreFrom (hostile);
    if (first == nullptr)
        return fail ("lilv cannot restore " + hostile.getFullPathName());
    const auto firstDocument = documentOf (storedChunk (first, host));

    // A folder of its own keeps lilv's state.ttl apart from the hand-made file and the two
    // documents.
    const auto savedFolder = folder.getChildFile ("saved");
    savedFolder.createDirectory();
    if (! saveState (lv2, first, host, savedFolder))
        return fail ("lilv cannot save the state");

    auto* second = restoreFrom (savedFolder.getChildFile ("state.ttl"));
    if (second == nullptr)
        return fail ("lilv cannot read the saved state back");
    const auto secondDocument = documentOf (storedChunk (second, host));
    // Written before the verdict, so both documents are there to compare when they differ.
    folder.getChildFile ("first.xml").replaceWithText (firstDocument);
    folder.getChildFile ("second.xml").replaceWithText (secondDocument);
    std::cout << "state document after restoring the hand-made state: " << firstDocument.length()
              << " characters; after lilv saved and restored it: " << secondDocument.length() << " characters, "
              << (firstDocument == secondDocument ? "identical" : "DIFFERENT") << "\n";

    lilv_instance_free (first);
    lilv_instance_free (second);
    // Checks that the first restore and the second agree, not that either equals DOCUMENT.xml;
    // first.xml can be held against that.
    return firstDocument.isNotEmpty() && firstDocument == secondDocument ? 0 : 1;
}

/** The chunk inside a state file a host saved (the literal under the wrapper's state key). */
int lv2StateFile (const juce::File& stateFile, const juce::File& out)
{
    // An unreadable file gives empty text here and so ends in the message about a missing state
    // string.
    const auto text = stateFile.loadFileAsString();
    const auto afterKey = text.fromFirstOccurrenceOf (":StateString>", false, false).trimStart();
    if (! afterKey.startsWithChar ('"'))
        return fail (stateFile.getFullPathName() + " holds no state string");
    // The literal ends at the next quote, as the base64 text has no quotes or escapes of its own.
    const auto literal = afterKey.substring (1).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock chunk;
    // This is JUCE's own base64 form, which puts the byte count and a dot before the data, so a
    // general base64 tool does not read it. The decoded chunk is what state-xml takes.
    if (! chunk.fromBase64Encoding (literal))
        return fail (stateFile.getFullPathName() + ": the state string does not decode");
    return out.replaceWithData (chunk.getData(), chunk.getSize()) ? 0 : fail ("cannot write " + out.getFullPathName());
}

/** Each port as lilv reads it: index, symbol, direction, kind, and whether it carries MIDI. */
int lv2Ports (const juce::String& pluginUri)
{
    Lv2World lv2 (pluginUri);
    auto* world = lv2.world;
    const auto* plugin = lv2.plugin;
    if (plugin == nullptr)
        return fail ("lilv finds no plug-in " + pluginUri);
    // lilv compares port classes as nodes, so the URIs are turned into nodes once and used for
    // each port. They belong to this function and are freed after the loop.
    auto* input = lilv_new_uri (world, LV2_CORE__InputPort);
    auto* audio = lilv_new_uri (world, LV2_CORE__AudioPort);
    auto* control = lilv_new_uri (world, LV2_CORE__ControlPort);
    auto* atom = lilv_new_uri (world, LV2_ATOM__AtomPort);
    auto* midi = lilv_new_uri (world, LV2_MIDI__MidiEvent);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        // A port that is not an input is printed as an output. The kinds are tried in the order
        // audio, atom, control, and other stands for a port of none of these. The symbol belongs
        // to the plug-in and is not freed.
        std::cout << i << " " << lilv_node_as_string (lilv_port_get_symbol (plugin, port))
                  << (lilv_port_is_a (plugin, port, input) ? " input" : " output")
                  << (lilv_port_is_a (plugin, port, audio) ? " audio" : lilv_port_is_a (plugin, port, atom) ? " atom"
                      : lilv_port_is_a (plugin, port, control) ? " control" : " other")
                  << (lilv_port_supports_event (plugin, port, midi) ? " midi" : "") << "\n";
    }
    for (auto* node : { input, audio, control, atom, midi })
        lilv_node_free (node);
    return 0;
}

//==============================================================================
/** Waits until a window whose name holds `name` is on screen and painted (more than a few colours:
    an empty window is one or two), then prints its size and saves what it shows. */
int waitForWindow (const juce::String& name, double seconds, const juce::File& shot)
{
    namespace x11 = kolvane::hosts::x11;
    // The deadline is tested only after an attempt, so even with 0 seconds the window is looked
    // for once.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    kolvane::render::x11::Pixels pixels;
    x11::Window window;
    int colours = 0;
    for (;;)
    {
        // Searched afresh on each pass, since the window may appear, move or change size while the
        // program starts.
        window = x11::findWindow (name.toStdString());
        if (window.id != 0 && kolvane::render::x11::captureScreen (window.x, window.y, window.width, window.height, pixels))
        {
            // Counted in the middle half of the window, away from a title bar or a menu, which a
            // program draws before its page shows.
            std::set<std::uint32_t> seen;
            // The middle half is meant in height, across the full width: 400 rows are read from
            // 100 to 299. Every third pixel in both directions is enough for a count, and the
            // loops stop once 65 colours are seen, because more would not change the result.
            for (int row = pixels.height / 4; row < pixels.height * 3 / 4 && seen.size() <= 64; row += 3)
                for (int column = 0; column < pixels.width && seen.size() <= 64; column += 3)
                    seen.insert (pixels.argb[(size_t) row * (size_t) pixels.width + (size_t) column]);
            colours = (int) seen.size();
            if (colours > 64)
                break;
        }
        // The message tells a window that never appeared from one that was found but stayed too
        // plain, and gives the colour count of the last capture.
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return fail ("no painted window \"" + name + "\" within " + juce::String (seconds) + " s"
                         + (window.id != 0 ? " (one is there, " + juce::String (colours) + " colours)" : juce::String()));
        juce::Thread::sleep (100);
    }
    std::cout << "window \"" << name << "\": " << window.width << " x " << window.height << " at " << window.x << ","
              << window.y << ", painted\n";
    // main passes an empty File when no SHOT.png was given.
    if (shot == juce::File())
        return 0;
    // Built from the capture that passed the colour test, so the picture shows just what was
    // judged.
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    for (int row = 0; row < pixels.height; ++row)
        for (int column = 0; column < pixels.width; ++column)
            image.setPixelAt (column, row, juce::Colour (pixels.argb[(size_t) row * (size_t) pixels.width + (size_t) column]));
    // A FileOutputStream opened on an existing file continues at its end, so an old screenshot has
    // to be removed first.
    shot.deleteFile();
    juce::FileOutputStream out (shot);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return fail ("cannot write " + shot.getFullPathName());
    std::cout << "screenshot " << shot.getFullPathName() << "\n";
    return 0;
}

//==============================================================================
// OSC: a message with no arguments sent to a host on this machine, and the host's answer, which it
// sends back to the port the question came from.
juce::MemoryBlock oscString (const juce::String& text)
{
    // Only the text goes into the block, without its terminator; the next line adds that as part
    // of the padding.
    juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // OSC strings end with at least one NUL and fill up to a multiple of four bytes. A comma alone
    // gets 3 and makes 4, while a text of 16 bytes gets 4 more and makes 20.
    block.append ("\0\0\0\0", 4 - (block.getSize() % 4));
    return block;
}

/** The answer's address and arguments as text: "/transport_frame 96000". */
juce::String readOsc (const char* data, int size)
{
    juce::String out;
    int at = 0;
    // Reads up to the NUL or the end of the data, then moves to the next multiple of four. A
    // 16-character address at 0 ends at 16 and leaves at = (16 / 4 + 1) * 4 = 20. This needs at to
    // be a multiple of four beforehand, which the 4- and 8-byte steps of bigEndian preserve.
    auto readString = [&]
    {
        int end = at;
        while (end < size && data[end] != 0)
            ++end;
        const juce::String text (juce::CharPointer_UTF8 (data + at), (size_t) (end - at));
        at = (end / 4 + 1) * 4;
        return text;
    };
    // Puts the most significant byte first: the bytes 0, 1, 119, 0 give 1 x 65536 + 119 x 256 =
    // 96000. Bytes beyond the end are not read, but at still advances by the full width, so the
    // loop below stops on a message cut short.
    auto bigEndian = [&] (int bytes)
    {
        juce::uint64 value = 0;
        for (int i = 0; i < bytes && at + i < size; ++i)
            value = (value << 8) | (juce::uint8) data[at + i];
        at += bytes;
        return value;
    };
    out << readString();
    const auto tags = readString();
    // Starts at 1 to pass over the comma that opens the tag string. The arguments lie in the order
    // of their tags, so each case has to consume exactly its own bytes for the next to be read
    // correctly.
    for (int i = 1; i < tags.length() && at <= size; ++i)
    {
        switch (tags[i])
        {
            case 'i': out << " " << (juce::int32) bigEndian (4); break;
            case 'h': out << " " << (juce::int64) bigEndian (8); break;
            // The bits are copied into the float, since a cast would convert the integer's value
            // instead.
            case 'f': { const auto bits = (juce::uint32) bigEndian (4); float f; std::memcpy (&f, &bits, 4); out << " " << f; break; }
            case 'd': { const auto bits = bigEndian (8); double v; std::memcpy (&v, &bits, 8); out << " " << v; break; }
            case 's': out << " " << readString(); break;
            default: out << " ?"; break;
        }
    }
    return out;
}

int askOsc (int port, const juce::String& address)
{
    juce::DatagramSocket socket;
    // Port 0 lets the system pick a free port. The answer comes back to it, so the same socket has
    // to be used for sending and receiving.
    if (! socket.bindToPort (0, "127.0.0.1"))
        return fail ("cannot open a UDP port");
    auto message = oscString (address);
    // A tag string of just a comma declares that there are no arguments; padded, it is 4 bytes.
    // For /transport_frame the message is 20 + 4 = 24 bytes.
    message.append (oscString (",").getData(), 4);
    if (socket.write ("127.0.0.1", port, message.getData(), (int) message.getSize()) < 0)
        return fail ("cannot send to port " + juce::String (port));
    char reply[4096];
    // Replies other than the one asked for (feedback the host sends unasked) are passed over.
    for (const auto deadline = juce::Time::getMillisecondCounter() + 5000; juce::Time::getMillisecondCounter() < deadline;)
    {
        // Waits at most half a second at a time so that the 5-second limit is checked even when
        // nothing arrives. A timeout or an error just leads to the next pass.
        if (socket.waitUntilReady (true, 500) != 1)
            continue;
        const int size = socket.read (reply, (int) sizeof (reply), false);
        if (size <= 0)
            continue;
        const auto text = readOsc (reply, size);
        // The address is the text before the first space, or the whole text when there are no
        // arguments. The host has to answer under the same address it was asked with.
        if (text.upToFirstOccurrenceOf (" ", false, false) == address)
        {
            std::cout << text << "\n";
            return 0;
        }
    }
    return fail ("no answer to " + address + " from port " + juce::String (port));
}

int closeWindow (const juce::String& name)
{
    const auto window = kolvane::hosts::x11::findWindow (name.toStdString());
    if (window.id == 0)
        return fail ("no window \"" + name + "\"");
    // Success means that the request was sent. The program may take its time, ask the user or stay
    // open, so a caller that needs the window gone must check for that itself.
    return kolvane::hosts::x11::askToClose (window.id) ? 0 : fail ("cannot reach the X display");
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE's message manager and shuts it down on return, so it has to stay in scope while
    // a command runs.
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String command (argc > 1 ? argv[1] : "");
    // The argument count is part of each test, so a known command with too few or too many
    // arguments falls through to the usage text.
    if (command == "drums" && argc == 3) return writeDrums (fileArg (argv[2]));
    // getIntValue gives 0 for text that is not a number, and compare takes that as the full
    // length.
    if (command == "compare" && (argc == 4 || argc == 5))
        return compare (fileArg (argv[2]), fileArg (argv[3]), argc == 5 ? juce::String (argv[4]).getIntValue() : 0);
    if (command == "audible" && argc == 3) return audible (fileArg (argv[2]));
    if (command == "vstpreset" && argc == 4) return vstPreset (fileArg (argv[2]), fileArg (argv[3]));
    if (command == "state-xml" && argc == 4) return stateXml (fileArg (argv[2]), fileArg (argv[3]));
    if (command == "lv2-state" && argc == 5) return lv2State (argv[2], argv[3], fileArg (argv[4]));
    if (command == "lv2-ports" && argc == 3) return lv2Ports (argv[2]);
    if (command == "lv2-state-file" && argc == 4) return lv2StateFile (fileArg (argv[2]), fileArg (argv[3]));
    if (command == "lv2-state-document" && argc == 6)
        return lv2StateDocument (argv[2], fileArg (argv[3]), fileArg (argv[4]), fileArg (argv[5]));
    if (command == "window" && (argc == 4 || argc == 5))
        return waitForWindow (argv[2], juce::String (argv[3]).getDoubleValue(), argc == 5 ? fileArg (argv[4]) : juce::File());
    if (command == "close" && argc == 3) return closeWindow (argv[2]);
    if (command == "osc" && argc == 4) return askOsc (juce::String (argv[2]).getIntValue(), argv[3]);
    std::cerr << usage;
    return 2;
}

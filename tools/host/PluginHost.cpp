#include "PluginHost.h"

namespace kolvane::host
{
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no plug-in at " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        return nullptr;

    // Stereo main buses; any other bus (the sidechain) stays off until asked for.
    auto stereo = plugin->getBusesLayout();
    for (auto* buses : { &stereo.inputBuses, &stereo.outputBuses })
        for (int i = 0; i < buses->size(); ++i)
            buses->getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();
    plugin->setBusesLayout (stereo);
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return plugin;
}

bool enableSidechain (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& channels)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (1) = channels;
    return plugin.setBusesLayout (layout) && plugin.getChannelLayoutOfBus (true, 1) == channels;
}

juce::uint32 vst3ParameterId (const juce::String& stringId)
{
    // The wrapper hashes the string id and clears the top bit for hosts that dislike negative ids.
    return ((juce::uint32) stringId.hashCode()) & 0x7fffffffu;
}

bool isWrapperParameter (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& parameter)
{
    if (&parameter == plugin.getBypassParameter())
        return true;

    // The wrapper's MIDI controller parameters: 16 channels x 130 controllers from 'mdm\0'.
    constexpr juce::int64 midiControllerBase = 0x6d636d00;
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
    {
        const auto id = hosted->getParameterID().getLargeIntValue();
        return id >= midiControllerBase && id < midiControllerBase + 16 * 130;
    }
    return false;
}

std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (! isWrapperParameter (plugin, *parameter))
            own.push_back (parameter);
    return own;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& stringId)
{
    const auto wanted = juce::String (vst3ParameterId (stringId));
    for (auto* parameter : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (hosted->getParameterID() == wanted)
                return parameter;
    return nullptr;
}

void setPlainValue (juce::AudioProcessorParameter& parameter, float plainValue)
{
    const int steps = parameter.getNumSteps();
    const bool discrete = steps > 1 && steps < 100; // choices and switches; continuous ones are 0..1 already
    const float normalised = discrete ? plainValue / (float) (steps - 1) : plainValue;
    const float clamped = juce::jlimit (0.0f, 1.0f, normalised);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (clamped);
    parameter.endChangeGesture();
}

// The framework's VST3 host keeps a plug-in's state as XML holding the component's stream in base64.
// The component stream starts with the plug-in's chunk; the wrapper may append data of its own,
// which a chunk reader skips because the chunk carries its own length.
juce::MemoryBlock getPluginChunk (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState, chunk;
    plugin.getStateInformation (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            chunk.fromBase64Encoding (component->getAllSubText());
    return chunk;
}

void setPluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}
} // namespace kolvane::host

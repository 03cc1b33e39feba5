#include "state/StateDocument.h"

#include "dsp/Quality.h"
#include "modulation/StepSequencer.h"
#include "state/InstanceState.h"
#include "state/TextInput.h"

#include <cmath>
#include <optional>

namespace kolvane
{
namespace
{
constexpr const char* moduleNames[numModules] = { "filter", "saturation", "resonator", "freeze" };
constexpr const char* envelopeTags[numEnvelopes] = { "EnvelopeSequencer", "EnvelopeSequencer2", "EnvelopeSequencer3" };

juce::String realText (float value) { return juce::String (value); }
juce::String flagText (bool value) { return value ? "1" : "0"; }

template <typename T>
T limited (T value, T low, T high) { return juce::jlimit (low, high, value); }

/** Element tags are matched without regard to letter case; only the first match counts. */
const juce::XmlElement* findChild (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (tag))
            return child;
    return nullptr;
}

/** An attribute as a finite number, or nothing when it is absent or is not one (see
    finiteNumberFromText): every number in a document passes here, so "nan", "inf" or junk text
    falls back on the documented default instead of reaching the audio. */
std::optional<double> readNumber (const juce::XmlElement& element, const char* name)
{
    if (! element.hasAttribute (name))
        return std::nullopt;
    return finiteNumberFromText (element.getStringAttribute (name));
}

/** An integer attribute within low..high. Decimal text is cut toward zero, as integers always were
    read; a number past the range is limited before it becomes an int. */
int readInteger (const juce::XmlElement& element, const char* name, int fallback, int low, int high)
{
    const auto value = readNumber (element, name);
    if (! value.has_value())
        return limited (fallback, low, high);
    return (int) std::trunc (limited (*value, (double) low, (double) high));
}

/** Calls `apply(child, number)` for each child with the tag whose number attribute lies in 0..count-1. */
template <typename Fn>
void forEachNumbered (const juce::XmlElement& parent, const char* tag, const char* numberAttribute, int count, Fn&& apply)
{
    for (auto* child : parent.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (tag))
            continue;
        const auto number = readNumber (*child, numberAttribute);
        if (number.has_value() && *number >= 0.0 && *number < (double) count)
            apply (*child, (size_t) *number);
    }
}

int readLength (const juce::XmlElement& element)
{
    return readInteger (element, "length", maxSteps, 1, maxSteps);
}

float readReal (const juce::XmlElement& element, const char* name, float fallback)
{
    const auto value = readNumber (element, name);
    return value.has_value() && std::isfinite ((float) *value) ? (float) *value : fallback;
}

/** Step values are held to the range the editor can set, so a damaged or hostile document cannot,
    say, make the freeze play its grain fifty times too loud. */
float readUnit (const juce::XmlElement& element, const char* name, float fallback)
{
    return limited (readReal (element, name, fallback), 0.0f, 1.0f);
}

int readWaveform (const juce::XmlElement& element)
{
    return readInteger (element, "waveform", 0, 0, 5);
}

bool readFlag (const juce::XmlElement& element, const char* name)
{
    return readInteger (element, name, 0, -1, 1) != 0;
}

// A step's probability and ratchet are written only where they differ from 100 % and 1, so a document
// that uses neither reads, and is written, exactly as before they existed.
void writeChance (juce::XmlElement& step, const StepRow<float>& probabilities, const StepRow<int>* ratchets, size_t i)
{
    if (const float probability = probabilities[i].load(); probability < 1.0f)
        step.setAttribute ("probability", realText (probability));
    if (ratchets != nullptr)
        if (const int ratchet = (*ratchets)[i].load(); ratchet != 1)
            step.setAttribute ("ratchet", ratchet);
}

void readChance (const juce::XmlElement& step, StepRow<float>& probabilities, StepRow<int>* ratchets, size_t i)
{
    probabilities[i].store (readUnit (step, "probability", 1.0f));
    if (ratchets != nullptr)
        (*ratchets)[i].store (readInteger (step, "ratchet", 1, 1, maxRatchet));
}

/** Sets a parameter from a plain value and lets the host know. */
void setPlain (InstanceState& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = processor.parameterTree().getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

float plainValue (InstanceState& processor, const juce::String& id)
{
    if (auto* value = processor.parameterTree().getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

bool isParameterId (InstanceState& processor, const juce::String& id)
{
    return processor.parameterTree().getParameter (id) != nullptr;
}

/** The new parameter tree: the defaults, then old-style root attributes, then id/value children. */
juce::ValueTree buildParameterTree (InstanceState& processor, const juce::XmlElement& document)
{
    const auto type = processor.parameterTree().state.getType();
    juce::ValueTree tree (type);

    auto keepKnownChildren = [&] (const juce::ValueTree& source)
    {
        for (const auto& child : source)
            if (child.hasProperty ("id") && isParameterId (processor, child["id"].toString()))
                tree.appendChild (child.createCopy(), nullptr);
    };

    if (auto initial = juce::parseXML (processor.initialStateText))
        keepKnownChildren (juce::ValueTree::fromXml (*initial));
    else
        keepKnownChildren (processor.parameterTree().copyState());
    // A parameter the defaults leave out (one written only away from its default) takes its default,
    // in the place the parameter tree keeps it (by id), so the next document is written as before.
    for (const auto& spec : parameterSpecs())
        if (! tree.getChildWithProperty ("id", spec.id).isValid() && isParameterId (processor, spec.id))
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", spec.id, nullptr);
            child.setProperty ("value", spec.defaultValue, nullptr);
            int position = 0;
            while (position < tree.getNumChildren() && tree.getChild (position)["id"].toString().compare (spec.id) < 0)
                ++position;
            tree.addChild (child, position, nullptr);
        }

    auto setValue = [&] (const juce::String& id, const juce::var& value)
    {
        auto child = tree.getChildWithProperty ("id", id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty ("value", value, nullptr);
    };

    // A value that is not a finite number leaves the parameter where the defaults put it.
    for (int i = 0; i < document.getNumAttributes(); ++i)
    {
        const auto name = document.getAttributeName (i);
        if (! isParameterId (processor, name))
            continue;
        if (const auto value = finiteNumberFromText (document.getAttributeValue (i)))
            setValue (name, *value);
    }

    for (auto* child : document.getChildIterator())
    {
        if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;
        const auto id = child->getStringAttribute ("id");
        if (! isParameterId (processor, id))
            continue;
        if (const auto value = readNumber (*child, "value"))
            setValue (id, *value);
    }
    return tree;
}
} // namespace

// An envelope runs exactly when its MIDI output or one of its targets is on; the editor keeps that
// rule for its own edits, and a preset chosen in the library is brought in line with it. A host's
// project is never settled: automation may have switched an envelope off while a target stayed lit,
// and re-opening the project must sound as it did when it was saved.
void settleEnvelopeActivity (InstanceState& p)
{
    for (int k = 0; k < numEnvelopes; ++k)
    {
        const auto& env = p.envelopes[(size_t) k];
        const bool inUse = env.params.externalOut->load() > 0.5f || env.anyTargetOn();
        if ((env.params.seqActive->load() > 0.5f) != inUse)
            setPlain (p, instanceParameterId ("envSeqActive", k), inUse ? 1.0f : 0.0f);
    }
}

const char* followerInputName (FollowerInput input) noexcept
{
    return input == FollowerInput::sidechain ? "sidechain" : "main";
}

FollowerInput followerInputFromName (const juce::String& name) noexcept
{
    return name.trim().equalsIgnoreCase ("sidechain") ? FollowerInput::sidechain : FollowerInput::main;
}

const char* triggerSourceName (TriggerSource source) noexcept
{
    constexpr const char* names[numTriggerSources] = { "off", "midi", "main", "sidechain" };
    return names[juce::jlimit (0, numTriggerSources - 1, static_cast<int> (source))];
}

std::optional<TriggerSource> triggerSourceFromName (const juce::String& name) noexcept
{
    for (int k = 0; k < numTriggerSources; ++k)
        if (name.trim().equalsIgnoreCase (triggerSourceName (static_cast<TriggerSource> (k))))
            return static_cast<TriggerSource> (k);
    return std::nullopt;
}

float limitTriggerThreshold (float db) noexcept
{
    return std::isfinite (db) ? juce::jlimit (OnsetDetector::minimumThresholdDb, OnsetDetector::maximumThresholdDb, db)
                              : OnsetDetector::defaultThresholdDb;
}

float limitSwing (float amount) noexcept { return std::isfinite (amount) ? juce::jlimit (0.0f, 1.0f, amount) : 0.0f; }

const char* moduleName (int kind) noexcept
{
    return moduleNames[juce::jlimit (0, numModules - 1, kind)];
}

juce::String tabOrderToText (const std::array<std::atomic<int>, 4>& order)
{
    juce::StringArray names;
    for (const auto& kind : order)
        names.add (moduleName (kind.load()));
    return names.joinIntoString (",");
}

bool applyTabOrderText (std::array<std::atomic<int>, 4>& order, const juce::String& text)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ",", {});
    tokens.trim();
    tokens.removeEmptyStrings();
    if (tokens.size() != numModules)
        return false;

    std::array<int, numModules> kinds {};
    std::array<bool, numModules> used {};
    for (int slot = 0; slot < numModules; ++slot)
    {
        const auto name = tokens[slot].toLowerCase();
        int kind = -1;
        for (int k = 0; k < numModules; ++k)
            if (name == moduleNames[k])
                kind = k;
        if (kind < 0 || used[(size_t) kind])
            return false;
        used[(size_t) kind] = true;
        kinds[(size_t) slot] = kind;
    }

    for (int slot = 0; slot < numModules; ++slot)
        order[(size_t) slot].store (kinds[(size_t) slot]);
    return true;
}

namespace
{
/** Writes one pattern as the elements the document has always had. With `instance`, its own settings
    go in beside them, where they always stood (pattern 1, at the top); without, only the pattern (a
    slot of the bank). */
void writePattern (juce::XmlElement& parent, const Pattern& pattern, InstanceState* instance)
{
    auto addSteps = [] (juce::XmlElement& element, const char* tag, auto&& fill)
    {
        for (size_t i = 0; i < (size_t) maxSteps; ++i)
            fill (*element.createNewChildElement (tag), i);
    };

    auto* filter = parent.createNewChildElement ("StepSequencer");
    filter->setAttribute ("length", pattern.filterLength.load());
    addSteps (*filter, "Step", [&] (juce::XmlElement& step, size_t i)
    {
        step.setAttribute ("index", (int) i);
        step.setAttribute ("cutoff", realText (pattern.cutoff.values[i].load()));
        step.setAttribute ("waveform", pattern.cutoff.waveforms[i].load());
        step.setAttribute ("merge", flagText (pattern.cutoff.merge[i].load()));
        writeChance (step, pattern.cutoff.probability, &pattern.cutoff.ratchets, i);
    });

    auto* drive = parent.createNewChildElement ("DriveSequencer");
    drive->setAttribute ("length", pattern.driveLength.load());
    addSteps (*drive, "Step", [&] (juce::XmlElement& step, size_t i)
    {
        step.setAttribute ("index", (int) i);
        step.setAttribute ("drive", realText (pattern.drive.values[i].load()));
        step.setAttribute ("waveform", pattern.drive.waveforms[i].load());
        step.setAttribute ("satType", pattern.driveSatTypes[i].load());
        step.setAttribute ("merge", flagText (pattern.drive.merge[i].load()));
        writeChance (step, pattern.drive.probability, &pattern.drive.ratchets, i);
    });

    auto* resonances = parent.createNewChildElement ("StepSequencerResonances");
    addSteps (*resonances, "Step", [&] (juce::XmlElement& step, size_t i)
    {
        step.setAttribute ("index", (int) i);
        step.setAttribute ("resonance", realText (pattern.resonance.values[i].load()));
        step.setAttribute ("waveform", pattern.resonance.waveforms[i].load());
        step.setAttribute ("merge", flagText (pattern.resonance.merge[i].load()));
        writeChance (step, pattern.resonance.probability, &pattern.resonance.ratchets, i);
    });

    for (int k = 0; k < numEnvelopes; ++k)
    {
        const auto& rows = pattern.envelopes[(size_t) k];
        auto* element = parent.createNewChildElement (envelopeTags[k]);
        element->setAttribute ("length", rows.length.load());
        if (instance != nullptr)
        {
            const auto& env = instance->envelopes[(size_t) k];
            element->setAttribute ("ccNumber", env.ccNumber.load());
            element->setAttribute ("envTimeDivision",
                                   juce::roundToInt (plainValue (*instance, instanceParameterId ("envTimeDivision", k))));
            // Written only when it is not the main input, so documents of every older setting stay as they were.
            if (env.followerInput.load() == FollowerInput::sidechain)
                element->setAttribute ("followerInput", followerInputName (FollowerInput::sidechain));
            if (env.ownRate.load())
                element->setAttribute ("ownRate", flagText (true));
        }
        addSteps (*element, "EnvStep", [&] (juce::XmlElement& step, size_t i)
        {
            step.setAttribute ("i", (int) i);
            step.setAttribute ("value", realText (rows.values[i].load()));
            step.setAttribute ("waveform", rows.waveforms[i].load());
            step.setAttribute ("merge", flagText (rows.merge[i].load()));
            writeChance (step, rows.probability, &rows.ratchets, i);
        });
        if (instance != nullptr)
        {
            const auto& env = instance->envelopes[(size_t) k];
            for (size_t t = 0; t < (size_t) numEnvelopeTargets; ++t)
            {
                auto* target = element->createNewChildElement ("EnvTarget");
                target->setAttribute ("i", (int) t);
                target->setAttribute ("depth", realText (env.targetDepths[t].load()));
                target->setAttribute ("invert", flagText (env.targetInvert[t].load()));
                target->setAttribute ("min", realText (env.targetMinimums[t].load()));
                target->setAttribute ("max", realText (env.targetMaximums[t].load()));
            }
        }
    }

    auto* freeze = parent.createNewChildElement ("FreezeSequencer");
    freeze->setAttribute ("length", pattern.freezeLength.load());
    if (instance != nullptr)
    {
        auto& p = *instance;
        freeze->setAttribute ("grainMs", realText (p.freezeGrainLengthMs.load()));
        freeze->setAttribute ("grainSyncMode", flagText (plainValue (p, "freezeGrainSyncMode") > 0.5f));
        freeze->setAttribute ("freezeTimeDivision", juce::roundToInt (plainValue (p, "freezeTimeDivision")));
        freeze->setAttribute ("globalActive", flagText (plainValue (p, "freezeGlobalActive") > 0.5f));
        freeze->setAttribute ("globalWet", realText (plainValue (p, "freezeGlobalWet")));
        freeze->setAttribute ("globalReverse", flagText (plainValue (p, "freezeGlobalReverse") > 0.5f));
    }
    addSteps (*freeze, "FreezeStep", [&] (juce::XmlElement& step, size_t i)
    {
        step.setAttribute ("i", (int) i);
        step.setAttribute ("wet", realText (pattern.freeze.values[i].load()));
        step.setAttribute ("waveform", pattern.freeze.waveforms[i].load());
        step.setAttribute ("merge", flagText (pattern.freeze.merge[i].load()));
        step.setAttribute ("reverse", flagText (pattern.freezeReverse[i].load()));
        writeChance (step, pattern.freeze.probability, &pattern.freeze.ratchets, i);
    });

    auto* resonator = parent.createNewChildElement ("ResonatorSequencer");
    resonator->setAttribute ("length", pattern.resonatorLength.load());
    addSteps (*resonator, "ResonatorStep", [&] (juce::XmlElement& step, size_t i)
    {
        step.setAttribute ("i", (int) i);
        step.setAttribute ("pitch", pattern.resonator.pitch[i].load());
        step.setAttribute ("mode", pattern.resonator.type[i].load());
        step.setAttribute ("mix", realText (pattern.resonator.mix[i].load()));
        step.setAttribute ("structure", realText (pattern.resonator.structure[i].load()));
        step.setAttribute ("brightness", realText (pattern.resonator.brightness[i].load()));
        step.setAttribute ("merge", flagText (pattern.resonator.merge[i].load()));
        writeChance (step, pattern.resonator.probability, nullptr, i);
    });
}

/** Reads one pattern from the elements `writePattern` writes onto what `pattern` holds: what the
    document leaves out stays. With `instance`, the instance's own settings beside them are read too. */
void readPattern (const juce::XmlElement& parent, Pattern& pattern, InstanceState* instance)
{
    if (auto* filter = findChild (parent, "StepSequencer"))
    {
        pattern.filterLength.store (readLength (*filter));
        forEachNumbered (*filter, "Step", "index", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            pattern.cutoff.values[i].store (readUnit (step, "cutoff", 0.0f));
            pattern.cutoff.waveforms[i].store (readWaveform (step));
            pattern.cutoff.merge[i].store (readFlag (step, "merge"));
            readChance (step, pattern.cutoff.probability, &pattern.cutoff.ratchets, i);
        });
    }

    if (auto* drive = findChild (parent, "DriveSequencer"))
    {
        pattern.driveLength.store (readLength (*drive));
        forEachNumbered (*drive, "Step", "index", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            pattern.drive.values[i].store (readUnit (step, "drive", 0.0f));
            pattern.drive.waveforms[i].store (readWaveform (step));
            pattern.driveSatTypes[i].store (readInteger (step, "satType", 0, 0, 3));
            pattern.drive.merge[i].store (readFlag (step, "merge"));
            readChance (step, pattern.drive.probability, &pattern.drive.ratchets, i);
        });
    }

    if (auto* resonances = findChild (parent, "StepSequencerResonances"))
        forEachNumbered (*resonances, "Step", "index", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            pattern.resonance.values[i].store (readUnit (step, "resonance", 0.25f));
            pattern.resonance.waveforms[i].store (readWaveform (step));
            pattern.resonance.merge[i].store (readFlag (step, "merge"));
            readChance (step, pattern.resonance.probability, &pattern.resonance.ratchets, i);
        });

    for (int k = 0; k < numEnvelopes; ++k)
    {
        auto* element = findChild (parent, envelopeTags[k]);
        if (element == nullptr)
            continue;

        auto& rows = pattern.envelopes[(size_t) k];
        rows.length.store (readLength (*element));
        if (instance != nullptr)
        {
            auto& env = instance->envelopes[(size_t) k];
            env.ccNumber.store (readInteger (*element, "ccNumber", 74 + k, 0, 127));
            env.followerInput.store (followerInputFromName (element->getStringAttribute ("followerInput")));
            env.ownRate.store (readFlag (*element, "ownRate"));

            // Documents from before the per-envelope division followed the filter's division (first
            // envelope) or a quarter note; the parameter is written either way.
            const int olderDivision = k == 0 ? (int) std::floor (plainValue (*instance, "timeDivision")) : 8;
            setPlain (*instance, instanceParameterId ("envTimeDivision", k),
                      (float) readInteger (*element, "envTimeDivision", olderDivision, 0, 14));
            forEachNumbered (*element, "EnvTarget", "i", numEnvelopeTargets, [&] (const juce::XmlElement& target, size_t t)
            {
                env.targetDepths[t].store (readUnit (target, "depth", 1.0f));
                env.targetInvert[t].store (readFlag (target, "invert"));
                env.targetMinimums[t].store (readUnit (target, "min", 0.0f));
                env.targetMaximums[t].store (readUnit (target, "max", 1.0f));
            });
        }
        forEachNumbered (*element, "EnvStep", "i", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            rows.values[i].store (readUnit (step, "value", 0.5f));
            rows.waveforms[i].store (readWaveform (step));
            rows.merge[i].store (readFlag (step, "merge"));
            readChance (step, rows.probability, &rows.ratchets, i);
        });
    }

    if (auto* freeze = findChild (parent, "FreezeSequencer"))
    {
        pattern.freezeLength.store (readLength (*freeze));
        if (instance != nullptr)
        {
            auto& p = *instance;
            p.freezeGrainLengthMs.store (limited (readReal (*freeze, "grainMs", defaultGrainLengthMs), 10.0f, 2000.0f));

            // A copy that is absent, or not a number, leaves its parameter as the PARAM children set it.
            auto copySwitch = [&] (const char* attribute, const char* parameterId)
            {
                if (readNumber (*freeze, attribute).has_value())
                    setPlain (p, parameterId, readFlag (*freeze, attribute) ? 1.0f : 0.0f);
            };
            copySwitch ("grainSyncMode", "freezeGrainSyncMode");
            if (const auto division = readNumber (*freeze, "freezeTimeDivision"))
                setPlain (p, "freezeTimeDivision", (float) std::round (limited (*division, 0.0, 14.0)));
            copySwitch ("globalActive", "freezeGlobalActive");
            if (readNumber (*freeze, "globalWet").has_value())
                setPlain (p, "freezeGlobalWet",
                          std::round (readUnit (*freeze, "globalWet", 0.0f) * 100.0f) / 100.0f);
            copySwitch ("globalReverse", "freezeGlobalReverse");
        }

        forEachNumbered (*freeze, "FreezeStep", "i", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            pattern.freeze.values[i].store (readUnit (step, "wet", 0.0f));
            pattern.freeze.waveforms[i].store (readWaveform (step));
            pattern.freeze.merge[i].store (readFlag (step, "merge"));
            pattern.freezeReverse[i].store (readFlag (step, "reverse"));
            readChance (step, pattern.freeze.probability, &pattern.freeze.ratchets, i);
        });
    }

    if (auto* resonator = findChild (parent, "ResonatorSequencer"))
    {
        pattern.resonatorLength.store (readLength (*resonator));
        forEachNumbered (*resonator, "ResonatorStep", "i", maxSteps, [&] (const juce::XmlElement& step, size_t i)
        {
            pattern.resonator.pitch[i].store (readInteger (step, "pitch", 0, -24, 24));
            pattern.resonator.type[i].store (readInteger (step, "mode", 0, 0, 5));
            pattern.resonator.mix[i].store (readUnit (step, "mix", 0.0f));
            pattern.resonator.structure[i].store (readUnit (step, "structure", 0.5f));
            pattern.resonator.brightness[i].store (readUnit (step, "brightness", 0.5f));
            pattern.resonator.merge[i].store (readFlag (step, "merge"));
            readChance (step, pattern.resonator.probability, nullptr, i);
        });
    }
}

constexpr const char* bankTag = "PatternBank";
constexpr const char* slotTag = "Pattern";
} // namespace

std::unique_ptr<juce::XmlElement> buildStateDocument (InstanceState& p, bool includePresetIdentity)
{
    auto document = p.parameterTree().copyState().createXml();
    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (p.parameterTree().state.getType().toString());

    // The "Pattern" parameter is written only when it is not on pattern 1, so a document of an
    // instance that never switched is the document it always was.
    for (auto* child : document->getChildIterator())
        if (child->getStringAttribute ("id") == "pattern" && readInteger (*child, "value", 0, 0, numPatterns - 1) == 0)
        {
            document->removeChildElement (child, true);
            break;
        }

    writePattern (*document, p.pattern, &p);

    document->createNewChildElement ("TabOrder")->setAttribute ("order", tabOrderToText (p.tabOrder));

    // Patterns 2 to 12, those that are not a copy of pattern 1 (older readers pass over the element).
    if (! p.bankIsSinglePattern())
    {
        auto* bank = document->createNewChildElement (bankTag);
        for (int index = 1; index < numPatterns; ++index)
            if (! p.patterns[(size_t) index].sameAs (p.pattern))
            {
                auto* slot = bank->createNewChildElement (slotTag);
                slot->setAttribute ("index", index + 1);
                writePattern (*slot, p.patterns[(size_t) index], nullptr);
            }
    }

    document->setAttribute ("presetSchemaVersion", 2);
    // Switches of the sequencing, written only when on (older documents have neither).
    if (p.songPositionLock.load())
        document->setAttribute ("songPositionLock", flagText (true));
    // A restart by MIDI notes keeps the older switch, which readers of every version understand; a
    // restart by the audio is an attribute older readers pass over (they play on without it).
    if (const auto trigger = p.triggerSource.load(); trigger == TriggerSource::midi)
        document->setAttribute ("noteRetrigger", flagText (true));
    else if (trigger != TriggerSource::off)
        document->setAttribute ("triggerSource", triggerSourceName (trigger));
    if (const float threshold = p.triggerThresholdDb.load(); ! juce::exactlyEqual (threshold, OnsetDetector::defaultThresholdDb))
        document->setAttribute ("triggerThreshold", realText (threshold));
    if (const float swing = p.stepSwing.load(); swing > 0.0f)
        document->setAttribute ("stepSwing", realText (swing));
    // How patterns switch, written only when not as a new instance has it.
    if (const int timing = p.patternTiming.load(); timing != static_cast<int> (PatternTiming::atOnce))
        document->setAttribute ("patternTiming", timing);
    if (const int noteBase = p.patternNoteBase.load(); noteBase != defaultPatternNoteBase)
        document->setAttribute ("patternNoteBase", noteBase);
    if (includePresetIdentity)
    {
        document->setAttribute ("currentPresetId", p.getCurrentPresetId());
        document->setAttribute ("presetDirty", flagText (p.presetDirty.load()));
        // The Quality belongs to the instance, as the preset identity does: presets neither carry nor change it.
        document->setAttribute ("quality", p.quality.load());
    }
    return document;
}

namespace
{
constexpr const char* clipboardFormat = "kolvane-pattern";
constexpr int clipboardVersion = 1;
constexpr const char* clipboardKind = "pattern";
} // namespace

juce::String patternToClipboardText (const Pattern& pattern)
{
    juce::XmlElement element (slotTag);
    writePattern (element, pattern, nullptr);
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", clipboardFormat);
    object->setProperty ("version", clipboardVersion);
    object->setProperty ("kind", clipboardKind);
    object->setProperty ("pattern", element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    return juce::JSON::toString (juce::var (object), true);
}

juce::String patternFromClipboardText (const juce::String& text, Pattern& pattern)
{
    const auto parsed = juce::JSON::parse (text);
    if (! parsed.isObject() || parsed.getProperty ("format", {}).toString() != clipboardFormat)
        return "The clipboard holds no pattern.";
    if (parsed.getProperty ("kind", {}).toString() != clipboardKind)
        return "The clipboard holds a strip's pattern, not a whole pattern.";
    if (! parsed.getProperty ("version", {}).isInt() || (int) parsed.getProperty ("version", {}) != clipboardVersion)
        return "The clipboard's pattern is of another version.";
    juce::XmlDocument xml (parsed.getProperty ("pattern", {}).toString());
    const auto element = xml.getDocumentElement();
    auto whole = [] (const juce::XmlElement& pattern)
    {
        for (const char* tag : { "StepSequencer", "DriveSequencer", "StepSequencerResonances", envelopeTags[0], envelopeTags[1],
                                 envelopeTags[2], "FreezeSequencer", "ResonatorSequencer" })
            if (findChild (pattern, tag) == nullptr)
                return false;
        return true;
    };
    if (element == nullptr || xml.getLastParseError().isNotEmpty() || ! element->hasTagName (slotTag) || ! whole (*element))
        return "The clipboard's pattern is damaged.";
    Pattern read;
    readPattern (*element, read, nullptr);
    pattern.copyFrom (read);
    return {};
}

std::unique_ptr<juce::XmlElement> readStateChunk (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356; // what copyXmlToBinary writes first
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};
    const auto textLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0)
        return {};
    return juce::parseXML (textFromUtf8Bytes (juce::addBytesToPointer (data, 8),
                                              (std::size_t) std::min (sizeInBytes - 8, textLength)));
}

bool applyStateDocument (InstanceState& p, const juce::XmlElement& document, bool restorePresetIdentity)
{
    if (! document.getTagName().equalsIgnoreCase (p.parameterTree().state.getType().toString()))
        return false;

    p.suppressPresetDirty.store (true);
    p.resetSequencerData();
    p.parameterTree().replaceState (buildParameterTree (p, document));

    readPattern (document, p.pattern, &p);

    // Every other pattern starts as a copy of pattern 1; the bank then gives those that differ. A
    // slot numbered outside 2..12, or named twice, counts once at most: the first one stands.
    for (int index = 1; index < numPatterns; ++index)
        p.patterns[(size_t) index].copyFrom (p.pattern);
    if (auto* bank = findChild (document, bankTag))
    {
        std::array<bool, numPatterns> read {};
        forEachNumbered (*bank, slotTag, "index", numPatterns + 1, [&] (const juce::XmlElement& slot, size_t number)
        {
            if (number < 2 || read[number - 1])
                return;
            read[number - 1] = true;
            readPattern (slot, p.patterns[number - 1], nullptr);
        });
    }

    p.songPositionLock.store (readFlag (document, "songPositionLock"));
    const auto trigger = triggerSourceFromName (document.getStringAttribute ("triggerSource"));
    p.triggerSource.store (trigger.value_or (readFlag (document, "noteRetrigger") ? TriggerSource::midi : TriggerSource::off));
    p.triggerThresholdDb.store (limitTriggerThreshold (readReal (document, "triggerThreshold", OnsetDetector::defaultThresholdDb)));
    p.stepSwing.store (limitSwing (readReal (document, "stepSwing", 0.0f)));
    p.patternTiming.store (readInteger (document, "patternTiming", 0, 0, numPatternTimings - 1));
    p.patternNoteBase.store (readInteger (document, "patternNoteBase", defaultPatternNoteBase, 0, highestPatternNoteBase));

    if (auto* tabOrder = findChild (document, "TabOrder"))
        applyTabOrderText (p.tabOrder, tabOrder->getStringAttribute ("order"));

    // The restored pattern plays from the next block, at once.
    p.restoredPattern.store (juce::jlimit (0, numPatterns - 1, (int) plainValue (p, "pattern")));

    if (restorePresetIdentity)
    {
        auto presetId = document.getStringAttribute ("currentPresetId");
        if (presetId.isEmpty() && document.getStringAttribute ("currentPreset").isNotEmpty())
            presetId = "user:" + document.getStringAttribute ("currentPreset");
        p.setCurrentPreset (presetId, document.getBoolAttribute ("presetDirty", false));
        p.setQuality (readInteger (document, "quality", 0, 0, numQualities - 1));
    }

    p.suppressPresetDirty.store (false);
    return true;
}
} // namespace kolvane

/*
 * Defines the plug-in's host parameters as one ordered table and turns that table into the JUCE
 * parameter layout. Small helpers make one spec for each kind of control, and buildSpecs strings
 * them together, repeating the envelope parts under numbered ids for the second and third
 * envelope. The table is built once, on first use, and afterwards only read, both for lookups by
 * id and for creating the layout. Label lists, ids and list order work as a stored format:
 * documents save ids and choice indices, so new entries belong at the end.
 */
#include "state/ParameterLayout.h"

namespace kolvane
{
// Runs from the longest note to the shortest, which is why dotted and triplet values are
// interleaved: "1/4." lasts 0.375 of a whole note and "1/2T" 0.333, so they stand at 3 and 4. The
// 15 entries give indices 0 to 14, the range the state reader clamps divisions to.
const juce::StringArray& divisionLabels()
{
    static const juce::StringArray labels { "1/1", "1/2.", "1/2", "1/4.", "1/2T", "1/4", "1/8.", "1/4T",
                                            "1/8", "1/16.", "1/8T", "1/16", "1/16T", "1/32", "1/32T" };
    return labels;
}

// Steps store their waveform as an index too, but the state reader limits it to 0..5, Sine to
// Random; "None" at 6 is a value for the waveform parameters.
const juce::StringArray& waveformLabels()
{
    static const juce::StringArray labels { "Sine", "Triangle", "Sawtooth", "Ramp", "Square", "Random", "None" };
    return labels;
}

// The drive steps save these indices as satType, limited to 0..3 on reading, so a fifth type needs
// that limit raised as well.
const juce::StringArray& saturationTypeLabels()
{
    static const juce::StringArray labels { "Saturator", "Overdrive", "Distortion", "Fuzz" };
    return labels;
}

// Resonator steps save these indices as their mode, limited to 0..5 on reading.
const juce::StringArray& resonatorTypeLabels()
{
    static const juce::StringArray labels { "Modal", "String", "Sympathetic", "Plate", "Tube", "Bowed" };
    return labels;
}

// The parameter's value is one less than its label: "1" is index 0, "12" is index 11.
const juce::StringArray& patternLabels()
{
    static const juce::StringArray labels { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };
    return labels;
}

const juce::StringArray& limiterTypeLabels()
{
    static const juce::StringArray labels { "Soft Clip", "Hard Limit" };
    return labels;
}

const juce::StringArray& envelopeSourceLabels()
{
    static const juce::StringArray labels { "Sequencer", "Follower" };
    return labels;
}

// The position in this array is also the index of a target's depth, invert, minimum and maximum,
// and is saved as "i" in each EnvTarget element. Reordering the rows would hand saved depths to
// other targets.
const std::array<EnvelopeTargetSpec, numEnvelopeTargets> envelopeTargets { {
    { "envTargetFilterCutoff", "Env -> Filter Cutoff", "filterCutoff" },
    { "envTargetFilterRes", "Env -> Filter Resonance", "filterResonance" },
    { "envTargetFilterMix", "Env -> Filter Mix", "filterMix" },
    { "envTargetSatDrive", "Env -> Sat Drive", "driveAmount" },
    { "envTargetSatMix", "Env -> Sat Mix", "satMix" },
    { "envTargetFreezeMix", "Env -> Freeze Mix", "freezeGlobalWet" },
    { "envTargetResMix", "Env -> Resonator Mix", "resMix" },
    { "envTargetResStructure", "Env -> Resonator Structure", "resStructure" },
    { "envTargetResBrightness", "Env -> Resonator Brightness", "resBrightness" },
} };

// The instance counts from 0 but the suffix from 1, so "envSlew" gives "envSlew" for 0 and
// "envSlew3" for 2. Zero and below get the bare id. Code that looks up an envelope's parameter
// must build the id here, as settleEnvelopeActivity does.
juce::String instanceParameterId (const juce::String& base, int instance)
{
    return instance <= 0 ? base : base + juce::String (instance + 1);
}

juce::String instanceParameterName (const juce::String& base, int instance)
{
    return instance <= 0 ? base : "ENV " + juce::String (instance + 1) + " " + base;
}

namespace
{
// The default is given on the 0..1 scale, since createParameterLayout gives every continuous
// parameter that range.
ParameterSpec continuous (const char* id, const char* name, float step, float def)
{
    return { id, name, ParameterKind::continuous, step, def, {} };
}

// The default is kept as 1 or 0 in the shared float field and turned back into a bool by the test
// against one half.
ParameterSpec toggle (const char* id, const char* name, bool def = false)
{
    return { id, name, ParameterKind::toggle, 0.0f, def ? 1.0f : 0.0f, {} };
}

// The default is an index into the labels, held as a float; indices this small convert to float
// and back exactly.
ParameterSpec choice (const char* id, const char* name, const juce::StringArray& labels, int def = 0)
{
    return { id, name, ParameterKind::choice, 0.0f, (float) def, labels };
}

// Takes the spec by value, so the caller's base spec keeps its plain id and can be reused for the
// next instance.
ParameterSpec forInstance (ParameterSpec spec, int instance)
{
    spec.id = instanceParameterId (spec.id, instance);
    spec.name = instanceParameterName (spec.name, instance);
    return spec;
}

// An index into divisionLabels; a label inserted before it would silently change this default.
constexpr int defaultDivision = 8; // "1/8"

// Kept out of appendEnvelopeGroup because the first envelope's division stands near the top of the
// list, apart from the rest of its group.
ParameterSpec envTimeDivision (int instance)
{
    return forInstance (choice ("envTimeDivision", "Envelope Time Division", divisionLabels(), defaultDivision), instance);
}

// Adds ten parameters for the first envelope and nine for each later one, in this fixed order. The
// follow delay and the external output are not among them; buildSpecs adds those near the end of
// the list.
void appendEnvelopeGroup (std::vector<ParameterSpec>& specs, int instance)
{
    const std::vector<ParameterSpec> group {
        toggle ("envSeqActive", "Envelope Seq Active"),
        toggle ("envSeqSmoothing", "Envelope Seq Smoothing"),
        continuous ("envSlew", "Envelope Slew", 0.01f, 0.0f),
        continuous ("envSwing", "Envelope Swing", 0.01f, 0.0f),
        choice ("envSourceMode", "Envelope Source Mode", envelopeSourceLabels()),
        continuous ("envFollowRise", "Envelope Follow Rise", 0.001f, 0.5f),
        continuous ("envFollowFall", "Envelope Follow Fall", 0.001f, 0.5f),
        toggle ("envFollowDelaySync", "Envelope Follow Delay Sync"),
        choice ("envFollowDelayDivision", "Envelope Follow Delay Division", divisionLabels(), defaultDivision),
        continuous ("envFollowGain", "Envelope Follow Gain", 0.001f, 0.25f),
    };

    for (const auto& spec : group)
    {
        // Only the first instance has a smoothing switch.
        if (instance > 0 && spec.id == "envSeqSmoothing")
            continue;
        // The group holds base ids, so the test above compares against the plain id before any
        // suffix is added.
        specs.push_back (forInstance (spec, instance));
    }
}

// Adds nine switches per instance, all off by default, in the order of envelopeTargets.
void appendTargetSwitches (std::vector<ParameterSpec>& specs, int instance)
{
    for (const auto& target : envelopeTargets)
        specs.push_back (forInstance (toggle (target.switchId, target.switchName), instance));
}

// The order of the calls is the host order. The count comes to 15 + 10 + 19 + 9 + 4 = 57 up to the
// limiter, 19 for each of the two further envelopes makes 95, then 3 delays, 3 external outputs
// and the pattern make 102.
std::vector<ParameterSpec> buildSpecs()
{
    std::vector<ParameterSpec> specs;
    specs.reserve (numParameters);

    specs.push_back (continuous ("mix", "Dry/Wet Mix", 0.01f, 0.5f));
    specs.push_back (choice ("timeDivision", "Time Division", divisionLabels(), defaultDivision));
    specs.push_back (envTimeDivision (0));
    specs.push_back (choice ("waveform", "LFO Waveform", waveformLabels()));
    specs.push_back (continuous ("filterCutoff", "Filter Cutoff", 0.001f, 0.566f));
    specs.push_back (continuous ("filterResonance", "Filter Resonance", 0.001f, 0.25f));
    specs.push_back (toggle ("seqActive", "Sequencer Active"));
    specs.push_back (choice ("satType", "Saturation Type", saturationTypeLabels()));
    specs.push_back (continuous ("driveAmount", "Drive Amount", 0.01f, 0.0f));
    specs.push_back (choice ("driveWaveform", "Drive Waveform", waveformLabels()));
    specs.push_back (toggle ("driveSeqActive", "Drive Sequencer Active"));
    specs.push_back (toggle ("seqSmoothing", "Filter Seq Smoothing"));
    specs.push_back (toggle ("driveSeqSmoothing", "Drive Seq Smoothing"));
    specs.push_back (toggle ("driveClipActive", "Drive Soft Clip"));
    specs.push_back (continuous ("driveOutputLevel", "Drive Output Level", 0.001f, 0.75f));

    appendEnvelopeGroup (specs, 0);

    specs.push_back (toggle ("freezeSeqActive", "Freeze Seq Active"));
    specs.push_back (toggle ("freezeSeqSmoothing", "Freeze Seq Smoothing"));
    specs.push_back (toggle ("freezeGrainSyncMode", "Freeze Grain Sync Mode"));
    specs.push_back (choice ("freezeTimeDivision", "Freeze Time Division", divisionLabels(), defaultDivision));
    specs.push_back (toggle ("freezeGlobalActive", "Freeze Global Active"));
    // The state reader rounds its own copy of this value to hundredths, matching the step: 0.337
    // becomes 0.34.
    specs.push_back (continuous ("freezeGlobalWet", "Freeze Global Wet", 0.01f, 0.0f));
    specs.push_back (toggle ("freezeGlobalReverse", "Freeze Global Reverse"));
    specs.push_back (choice ("resType", "Resonator Type", resonatorTypeLabels()));
    specs.push_back (continuous ("resPitch", "Resonator Pitch", 0.001f, 0.5f));
    specs.push_back (continuous ("resStructure", "Resonator Structure", 0.001f, 0.5f));
    specs.push_back (continuous ("resBrightness", "Resonator Brightness", 0.001f, 0.6f));
    specs.push_back (continuous ("resMix", "Resonator Mix", 0.01f, 0.0f));
    specs.push_back (toggle ("resGlobalActive", "Resonator Global Active"));
    specs.push_back (toggle ("resSeqActive", "Resonator Seq Active"));
    specs.push_back (toggle ("resSeqSmoothing", "Resonator Seq Smoothing"));
    specs.push_back (toggle ("filterEnabled", "Filter Enabled", true));
    specs.push_back (toggle ("satEnabled", "Saturation Enabled", true));
    specs.push_back (continuous ("filterMix", "Filter Mix", 0.01f, 1.0f));
    specs.push_back (continuous ("satMix", "Saturation Mix", 0.01f, 1.0f));

    appendTargetSwitches (specs, 0);

    specs.push_back (toggle ("limiterEnabled", "Limiter Enabled"));
    specs.push_back (choice ("limiterType", "Limiter Type", limiterTypeLabels()));
    specs.push_back (continuous ("limiterCeiling", "Limiter Ceiling", 0.01f, 1.0f));
    specs.push_back (continuous ("limiterDrive", "Limiter Drive", 0.01f, 0.0f));

    // Starts at 1 because the first envelope's parameters are already spread through the list
    // above.
    for (int instance = 1; instance < numEnvelopes; ++instance)
    {
        specs.push_back (envTimeDivision (instance));
        appendEnvelopeGroup (specs, instance);
        appendTargetSwitches (specs, instance);
    }

    // Grouped by parameter rather than by envelope: envFollowDelay, envFollowDelay2,
    // envFollowDelay3, then the three outputs in the same way.
    for (int instance = 0; instance < numEnvelopes; ++instance)
        specs.push_back (forInstance (continuous ("envFollowDelay", "Envelope Follow Delay", 0.001f, 0.0f), instance));

    for (int instance = 0; instance < numEnvelopes; ++instance)
        specs.push_back (forInstance (toggle ("envExternalOut", "Envelope External MIDI Out"), instance));

    // Appended after every earlier parameter, so their ids, ranges and positions stay as hosts stored them.
    specs.push_back (choice ("pattern", "Pattern", patternLabels()));

    // Checked in debug builds only; adding a parameter means raising numParameters too.
    jassert ((int) specs.size() == numParameters);
    return specs;
}
} // namespace

// A function-local static is initialised once, even when several threads call first. The vector is
// never changed afterwards, so references and pointers into it stay valid.
const std::vector<ParameterSpec>& parameterSpecs()
{
    static const std::vector<ParameterSpec> specs = buildSpecs();
    return specs;
}

// A linear scan with an exact, case-sensitive match. The pointer refers into the shared table, so
// the caller must not delete it.
const ParameterSpec* findParameterSpec (const juce::String& id)
{
    for (const auto& spec : parameterSpecs())
        if (spec.id == id)
            return &spec;
    return nullptr;
}

// Twelve is the time division, the nine group entries every envelope has, the follow delay and the
// external output. The smoothing switch is left out because only the first envelope has one. Pass
// each base through instanceParameterId to get a real id.
const std::array<const char*, 12> envelopeParameterBases { "envSeqActive", "envExternalOut", "envTimeDivision", "envSlew",
                                                          "envSwing", "envSourceMode", "envFollowGain", "envFollowRise",
                                                          "envFollowFall", "envFollowDelay", "envFollowDelaySync",
                                                          "envFollowDelayDivision" };

// Walks the table in order, so the host sees the parameters in the order of the specs. The layout
// owns the parameters it is given.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& spec : parameterSpecs())
    {
        // The 1 is JUCE's version hint, which Audio Unit hosts use to keep parameter order stable
        // when later releases add parameters.
        const juce::ParameterID id { spec.id, 1 };

        switch (spec.kind)
        {
            case ParameterKind::continuous:
                // With a range of 0..1 and a skew of 1 the plain value equals the normalised one,
                // apart from snapping to the step.
                layout.add (std::make_unique<juce::AudioParameterFloat> (
                    id, spec.name, juce::NormalisableRange<float> (0.0f, 1.0f, spec.step, 1.0f, false), spec.defaultValue));
                break;
            case ParameterKind::toggle:
                layout.add (std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f));
                break;
            case ParameterKind::choice:
                layout.add (std::make_unique<juce::AudioParameterChoice> (id, spec.name, spec.labels, (int) spec.defaultValue));
                break;
        }
    }

    return layout;
}
} // namespace kolvane

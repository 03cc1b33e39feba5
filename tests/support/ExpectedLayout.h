/*
 * Builds the expected parameter list as a map from host position to id, name, kind, step or label
 * count and default. Rows with fixed places are copied from a table; the three envelope instances
 * are generated from one shared group and one list of target switches, with numbered ids and
 * names. The generated runs fill the gaps the main table leaves at 16 to 25 and 45 to 53, then go
 * on from 58, so that positions 1 to 102 are each filled once.
 */
#pragma once

// The parameter layout as a table of its documented rows, kept apart from the plug-in's own code so
// tests can hold the plug-in (and the host's view of it) against it.
#include <juce_core/juce_core.h>

#include <map>

namespace kolvane::test
{
enum Kind { continuous, toggle, choice };

struct Row
{
    int position; // 1-based host order
    const char* id;
    const char* name;
    Kind kind;
    float stepOrLabelCount; // interval of a continuous parameter, number of labels of a choice
    // In plain units: a choice stores the index of its label, so 8 means the ninth, and a toggle
    // stores 0 or 1.
    float defaultValue;
};

// The global and module parameters, at their host positions.
inline const Row mainRows[] = {
    { 1, "mix", "Dry/Wet Mix", continuous, 0.01f, 0.5f },
    { 2, "timeDivision", "Time Division", choice, 15, 8 },
    { 3, "envTimeDivision", "Envelope Time Division", choice, 15, 8 },
    { 4, "waveform", "LFO Waveform", choice, 7, 0 },
    { 5, "filterCutoff", "Filter Cutoff", continuous, 0.001f, 0.566f },
    { 6, "filterResonance", "Filter Resonance", continuous, 0.001f, 0.25f },
    { 7, "seqActive", "Sequencer Active", toggle, 0, 0 },
    { 8, "satType", "Saturation Type", choice, 4, 0 },
    { 9, "driveAmount", "Drive Amount", continuous, 0.01f, 0 },
    { 10, "driveWaveform", "Drive Waveform", choice, 7, 0 },
    { 11, "driveSeqActive", "Drive Sequencer Active", toggle, 0, 0 },
    { 12, "seqSmoothing", "Filter Seq Smoothing", toggle, 0, 0 },
    { 13, "driveSeqSmoothing", "Drive Seq Smoothing", toggle, 0, 0 },
    { 14, "driveClipActive", "Drive Soft Clip", toggle, 0, 0 },
    { 15, "driveOutputLevel", "Drive Output Level", continuous, 0.001f, 0.75f },
    { 26, "freezeSeqActive", "Freeze Seq Active", toggle, 0, 0 },
    { 27, "freezeSeqSmoothing", "Freeze Seq Smoothing", toggle, 0, 0 },
    { 28, "freezeGrainSyncMode", "Freeze Grain Sync Mode", toggle, 0, 0 },
    { 29, "freezeTimeDivision", "Freeze Time Division", choice, 15, 8 },
    { 30, "freezeGlobalActive", "Freeze Global Active", toggle, 0, 0 },
    { 31, "freezeGlobalWet", "Freeze Global Wet", continuous, 0.01f, 0 },
    { 32, "freezeGlobalReverse", "Freeze Global Reverse", toggle, 0, 0 },
    { 33, "resType", "Resonator Type", choice, 6, 0 },
    { 34, "resPitch", "Resonator Pitch", continuous, 0.001f, 0.5f },
    { 35, "resStructure", "Resonator Structure", continuous, 0.001f, 0.5f },
    { 36, "resBrightness", "Resonator Brightness", continuous, 0.001f, 0.6f },
    { 37, "resMix", "Resonator Mix", continuous, 0.01f, 0 },
    { 38, "resGlobalActive", "Resonator Global Active", toggle, 0, 0 },
    { 39, "resSeqActive", "Resonator Seq Active", toggle, 0, 0 },
    { 40, "resSeqSmoothing", "Resonator Seq Smoothing", toggle, 0, 0 },
    { 41, "filterEnabled", "Filter Enabled", toggle, 0, 1 },
    { 42, "satEnabled", "Saturation Enabled", toggle, 0, 1 },
    { 43, "filterMix", "Filter Mix", continuous, 0.01f, 1 },
    { 44, "satMix", "Saturation Mix", continuous, 0.01f, 1 },
    { 54, "limiterEnabled", "Limiter Enabled", toggle, 0, 0 },
    { 55, "limiterType", "Limiter Type", choice, 2, 0 },
    { 56, "limiterCeiling", "Limiter Ceiling", continuous, 0.01f, 1 },
    { 57, "limiterDrive", "Limiter Drive", continuous, 0.01f, 0 },
};

// One envelope instance's group, in group order (position 0 is where the group starts).
inline const Row envelopeGroup[] = {
    { 0, "envSeqActive", "Envelope Seq Active", toggle, 0, 0 },
    { 0, "envSeqSmoothing", "Envelope Seq Smoothing", toggle, 0, 0 },
    { 0, "envSlew", "Envelope Slew", continuous, 0.01f, 0 },
    { 0, "envSwing", "Envelope Swing", continuous, 0.01f, 0 },
    { 0, "envSourceMode", "Envelope Source Mode", choice, 2, 0 },
    { 0, "envFollowRise", "Envelope Follow Rise", continuous, 0.001f, 0.5f },
    { 0, "envFollowFall", "Envelope Follow Fall", continuous, 0.001f, 0.5f },
    { 0, "envFollowDelaySync", "Envelope Follow Delay Sync", toggle, 0, 0 },
    { 0, "envFollowDelayDivision", "Envelope Follow Delay Division", choice, 15, 8 },
    { 0, "envFollowGain", "Envelope Follow Gain", continuous, 0.001f, 0.25f },
};

// Host positions follow the order here, and the loop in addInstance counts nine rows, so both must
// change together when a switch is added.
inline const char* const targetSwitches[][2] = {
    { "envTargetFilterCutoff", "Env -> Filter Cutoff" },
    { "envTargetFilterRes", "Env -> Filter Resonance" },
    { "envTargetFilterMix", "Env -> Filter Mix" },
    { "envTargetSatDrive", "Env -> Sat Drive" },
    { "envTargetSatMix", "Env -> Sat Mix" },
    { "envTargetFreezeMix", "Env -> Freeze Mix" },
    { "envTargetResMix", "Env -> Resonator Mix" },
    { "envTargetResStructure", "Env -> Resonator Structure" },
    { "envTargetResBrightness", "Env -> Resonator Brightness" },
};

// Owns its strings, unlike Row, because the ids and names of instances 2 and 3 are put together at
// run time.
struct Expected
{
    juce::String id, name;
    Kind kind;
    float stepOrLabelCount, defaultValue;
};

// Instance 1 keeps the bare id; the others append their number, so envSlew for instance 3 is
// envSlew3.
inline juce::String withSuffix (const char* base, int k) { return k == 1 ? juce::String (base) : base + juce::String (k); }
// Names take the number in front instead: Envelope Slew for instance 2 reads ENV 2 Envelope Slew.
inline juce::String withPrefix (const char* base, int k) { return k == 1 ? juce::String (base) : "ENV " + juce::String (k) + " " + base; }

/** The full host order, built from the tables and the position rules of the layout. */
inline std::map<int, Expected> expectedLayout()
{
    std::map<int, Expected> byPosition;
    for (const auto& r : mainRows)
        byPosition[r.position] = { r.id, r.name, r.kind, r.stepOrLabelCount, r.defaultValue };

    // Writes one instance's two runs, which need not adjoin: the group from groupStart and the
    // target switches from targetStart. Assigning to the map replaces an earlier entry without
    // notice, so the start positions must keep the runs apart.
    auto addInstance = [&] (int k, int groupStart, int targetStart)
    {
        int position = groupStart;
        for (const auto& r : envelopeGroup)
        {
            // Instances 2 and 3 have no smoothing switch. Skipping it leaves position where it
            // was, so their group takes nine places instead of ten, with no hole.
            if (k > 1 && juce::String (r.id) == "envSeqSmoothing")
                continue;
            byPosition[position++] = { withSuffix (r.id, k), withPrefix (r.name, k), r.kind, r.stepOrLabelCount, r.defaultValue };
        }
        for (int t = 0; t < 9; ++t)
            byPosition[targetStart + t] = { withSuffix (targetSwitches[t][0], k), withPrefix (targetSwitches[t][1], k), toggle, 0, 0 };
    };
    // Ten group rows take 16 to 25 and nine switches 45 to 53. The time division of instance 1 is
    // already in mainRows, at 3.
    addInstance (1, 16, 45);
    for (int k = 2; k <= 3; ++k)
    {
        // Each later instance is one run of 19: time division, nine group rows, nine switches.
        // From 58 that is 58, 59 to 67 and 68 to 76; the run from 77 ends at 95.
        const int start = k == 2 ? 58 : 77;
        byPosition[start] = { withSuffix ("envTimeDivision", k), withPrefix ("Envelope Time Division", k), choice, 15, 8 };
        addInstance (k, start + 1, start + 10);
    }
    for (int k = 1; k <= 3; ++k)
    {
        // The delays sit at 96 to 98 and the MIDI outs at 99 to 101, grouped by parameter and not
        // by instance.
        byPosition[95 + k] = { withSuffix ("envFollowDelay", k), withPrefix ("Envelope Follow Delay", k), continuous, 0.001f, 0 };
        byPosition[98 + k] = { withSuffix ("envExternalOut", k), withPrefix ("Envelope External MIDI Out", k), toggle, 0, 0 };
    }
    byPosition[102] = { "pattern", "Pattern", choice, 12, 0 };
    return byPosition;
}
} // namespace kolvane::test

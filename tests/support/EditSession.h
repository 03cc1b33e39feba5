/*
 * Supplies one fixed list of event names and JSON payloads for tests to replay in order. The order
 * carries meaning: the preset loads are the 25th and 28th entries, so edits come before, between
 * and after them, and step 3 of seqStepUpdate is written twice with different values. Parsing the
 * payloads and sending the events is left to the caller.
 */
#pragma once

// A user's editing session of thirty edits, as page events with their payloads: every kind of edit the
// history records (parameters, step fields, lengths, order, envelope settings, a preset load).
#include <utility>
#include <vector>

namespace kolvane::test
{
// The list is handed out by const reference, so callers share one copy and cannot alter it for one
// another. As the function is inline, that holds across source files too.
inline const std::vector<std::pair<const char*, const char*>>& thirtyEditSession()
{
    // Built on the first call and kept until the program ends. The pairs point at string literals,
    // so nothing needs freeing. The 19th entry gives min 0.8 and max 0.1, so a replay also sends a
    // range whose lower end is the larger number.
    static const std::vector<std::pair<const char*, const char*>> session {
            { "filterCutoff", R"({"value": 0.123})" },
            { "mix", R"({"value": 0.77})" },
            { "satType", R"({"value": 2})" },
            { "seqActive", R"({"value": true})" },
            { "seqStepUpdate", R"({"step": 3, "cutoff": 0.9, "waveform": 4, "merge": true})" },
            { "resStepUpdate", R"({"step": 15, "resonance": 0.66, "waveform": 1, "merge": false})" },
            { "driveStepUpdate", R"({"step": 0, "drive": 0.4, "waveform": 2, "satType": 3, "merge": false})" },
            { "freezeStepUpdate", R"({"step": 7, "wet": 0.5, "waveform": 5, "merge": true, "reverse": true})" },
            { "resonatorStepUpdate", R"({"step": 2, "pitch": -7, "mode": 4, "mix": 0.3, "structure": 0.2, "brightness": 0.9, "merge": false})" },
            { "seqLengthUpdate", R"({"length": 5})" },
            { "driveSeqLengthUpdate", R"({"length": 9})" },
            { "freezeSeqLengthUpdate", R"({"length": 3})" },
            { "resonatorSeqLengthUpdate", R"({"length": 12})" },
            { "freezeGrainUpdate", R"({"ms": 420})" },
            { "tabOrderUpdate", R"({"order": "freeze,resonator,saturation,filter"})" },
            { "envStepUpdate2", R"({"step": 4, "value": 0.25, "waveform": 3, "merge": true})" },
            { "envSeqLengthUpdate3", R"({"length": 7})" },
            { "envCCNumberUpdate", R"({"ccNumber": 12})" },
            { "envTargetConfigUpdate2", R"({"index": 4, "depth": 0.3, "invert": true, "min": 0.8, "max": 0.1})" },
            { "envTargetSatMix2", R"({"value": true})" },
            { "envSlew3", R"({"value": 0.45})" },
            { "envSourceMode", R"({"value": 1})" },
            { "limiterEnabled", R"({"value": true})" },
            { "limiterCeiling", R"({"value": 0.31})" },
            { "presetLoad", R"({"id": "factory:modal-steps"})" },
            { "resPitch", R"({"value": 0.777})" },
            { "seqStepUpdate", R"({"step": 3, "cutoff": 0.1, "waveform": 0, "merge": false})" },
            { "presetLoad", R"({"id": "factory:gentle-glue"})" },
            { "driveAmount", R"({"value": 0.05})" },
            { "timeDivision", R"({"value": 13})" },
    };
    return session;
}
} // namespace kolvane::test

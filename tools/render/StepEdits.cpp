/*
 * Turns command-line edits into attributes of the plug-in's state document, held as XML. A table
 * describes each sequencer lane: the elements that hold its steps and length, and the fields with
 * their ranges. The steps, chance and length edits look up a lane by name and write through shared
 * helpers that find an element or create it; the order and follower edits use fixed names. An edit
 * that fails part way may already have changed the document, so a caller should drop it on false.
 */
#include "StepEdits.h"

#include <algorithm>
#include <vector>

namespace kolvane::render
{
namespace
{
// Selects how fieldText writes a value: a flag as "1" or "0", the two number kinds clamped to the
// field's range.
enum class FieldKind
{
    real,
    integer,
    flag
};

struct Field
{
    const char* name; // the page event's field and the document's attribute
    FieldKind kind;
    // Both limits are inclusive. The defaults suit fields that run from 0 to 1, and flags ignore
    // them.
    double low = 0.0, high = 1.0;
    bool optional = false; // written only when the step object has it (its absence means the default)
};

struct Lane
{
    const char* name;
    const char* sequencerTag;
    const char* stepTag;
    // Holds the step's number, by which stepElement tells the elements of one sequencer apart.
    const char* numberAttribute;
    // The cutoff and resonance rows name the same element here, so setting the length of either
    // sets it for both.
    const char* lengthTag; // where the lane's length lives
    std::vector<Field> fields;
};

const Field waveform { "waveform", FieldKind::integer, 0, 5 };
const Field merge { "merge", FieldKind::flag };
const Field probability { "probability", FieldKind::real, 0, 1, true };
const Field ratchet { "ratchet", FieldKind::integer, 1, 4, true };

const std::vector<Lane>& lanes()
{
    // Built on the first call and constant afterwards, so the pointers that findLane hands out
    // stay valid.
    static const std::vector<Lane> table {
        { "cutoff", "StepSequencer", "Step", "index", "StepSequencer",
          { { "cutoff", FieldKind::real }, waveform, merge, probability, ratchet } },
        { "resonance", "StepSequencerResonances", "Step", "index", "StepSequencer",
          { { "resonance", FieldKind::real }, waveform, merge, probability, ratchet } },
        { "drive", "DriveSequencer", "Step", "index", "DriveSequencer",
          { { "drive", FieldKind::real }, waveform, { "satType", FieldKind::integer, 0, 3 }, merge, probability, ratchet } },
        { "freeze", "FreezeSequencer", "FreezeStep", "i", "FreezeSequencer",
          { { "wet", FieldKind::real }, waveform, merge, { "reverse", FieldKind::flag }, probability, ratchet } },
        { "resonator", "ResonatorSequencer", "ResonatorStep", "i", "ResonatorSequencer",
          { { "pitch", FieldKind::integer, -24, 24 }, { "mode", FieldKind::integer, 0, 5 }, { "mix", FieldKind::real },
            { "structure", FieldKind::real }, { "brightness", FieldKind::real }, merge, probability } },
        { "env1", "EnvelopeSequencer", "EnvStep", "i", "EnvelopeSequencer",
          { { "value", FieldKind::real }, waveform, merge, probability, ratchet } },
        { "env2", "EnvelopeSequencer2", "EnvStep", "i", "EnvelopeSequencer2",
          { { "value", FieldKind::real }, waveform, merge, probability, ratchet } },
        { "env3", "EnvelopeSequencer3", "EnvStep", "i", "EnvelopeSequencer3",
          { { "value", FieldKind::real }, waveform, merge, probability, ratchet } },
    };
    return table;
}

const Lane* findLane (const juce::String& name)
{
    for (const auto& lane : lanes())
        if (name == lane.name)
            return &lane;
    return nullptr;
}

juce::String laneNames()
{
    juce::StringArray names;
    for (const auto& lane : lanes())
        names.add (lane.name);
    return names.joinIntoString (", ");
}

bool splitNameValue (const juce::String& argument, juce::String& name, juce::String& value)
{
    if (! argument.contains ("="))
        return false;
    // Splits at the first "=", so the value may contain more of them, as JSON text can. Both
    // outputs are written even when the result is false because one of them is empty.
    name = argument.upToFirstOccurrenceOf ("=", false, false).trim();
    value = argument.fromFirstOccurrenceOf ("=", false, false).trim();
    return name.isNotEmpty() && value.isNotEmpty();
}

juce::XmlElement& sequencerElement (juce::XmlElement& document, const char* tag)
{
    if (auto* existing = document.getChildByName (tag))
        return *existing;
    return *document.createNewChildElement (tag);
}

juce::XmlElement& stepElement (juce::XmlElement& sequencer, const Lane& lane, int step)
{
    // Matches on the number, not on the position among the children. The attribute must be present
    // because a missing one reads as 0, and an unnumbered element would pass for step 0.
    for (auto* child : sequencer.getChildWithTagNameIterator (lane.stepTag))
        if (child->hasAttribute (lane.numberAttribute) && child->getIntAttribute (lane.numberAttribute) == step)
            return *child;
    auto* created = sequencer.createNewChildElement (lane.stepTag);
    created->setAttribute (lane.numberAttribute, step);
    return *created;
}

juce::String fieldText (const Field& field, const juce::var& value)
{
    switch (field.kind)
    {
        case FieldKind::flag: return (bool) value ? "1" : "0";
        // Drops the fraction, then clamps: for a pitch from -24 to 24, 3.9 becomes 3 and 30
        // becomes 24.
        case FieldKind::integer: return juce::String (juce::jlimit ((int) field.low, (int) field.high, (int) value));
        case FieldKind::real: break;
    }
    return juce::String ((float) juce::jlimit (field.low, field.high, (double) value));
}
} // namespace

bool applyStepsArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error)
{
    juce::String name, json;
    if (! splitNameValue (argument, name, json))
    {
        error = "--steps expects NAME=JSON, got " + argument;
        return false;
    }
    const auto* lane = findLane (name);
    if (lane == nullptr)
    {
        error = "--steps: unknown sequencer " + name + " (one of " + laneNames() + ")";
        return false;
    }

    juce::var steps;
    const auto parsed = juce::JSON::parse (json, steps);
    // A lane has steps 0 to 15, so a longer array is refused before the document is touched.
    if (parsed.failed() || ! steps.isArray() || steps.size() > 16)
    {
        error = "--steps " + name + ": expected a JSON array of up to 16 step objects";
        return false;
    }

    auto& sequencer = sequencerElement (document, lane->sequencerTag);
    for (int position = 0; position < steps.size(); ++position)
    {
        const auto& object = steps[position];
        if (! object.isObject())
        {
            error = "--steps " + name + ": step " + juce::String (position) + " is not an object";
            return false;
        }
        // An explicit number wins over the place in the array: [{"step":4},{}] writes step 4 and
        // then step 1.
        const int step = object.hasProperty ("step") ? (int) object["step"] : position;
        if (step < 0 || step > 15)
            continue; // the page's handlers ignore such an event as well

        auto& element = stepElement (sequencer, *lane, step);
        // A required field missing from the object is written as 0, clamped to its range, so
        // {"cutoff":0.5} also resets waveform and merge. A missing optional field leaves the
        // attribute of an existing step as it was.
        for (const auto& field : lane->fields)
            if (! field.optional || object.hasProperty (field.name))
                element.setAttribute (field.name, fieldText (field, object.getProperty (field.name, 0)));
    }
    return true;
}

// Gives all 16 steps of a lane the same chance, whatever the lane's length, and creates the steps
// that do not exist yet. "drive=0.5:3" sets probability 0.5 and ratchet 3; "drive=0.5" sets the
// ratchet to 1.
bool applyChanceArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error)
{
    juce::String name, value;
    // A failed split skips the lookup, so one null lane covers both a malformed argument and an
    // unknown name.
    const auto* lane = splitNameValue (argument, name, value) ? findLane (name) : nullptr;
    const auto probabilityText = value.upToFirstOccurrenceOf (":", false, false).trim();
    const auto ratchetText = value.contains (":") ? value.fromFirstOccurrenceOf (":", false, false).trim() : juce::String ("1");
    if (lane == nullptr || ! probabilityText.containsOnly ("0123456789.") || probabilityText.isEmpty()
        || ! ratchetText.containsOnly ("0123456789") || ratchetText.isEmpty())
    {
        error = "--chance expects NAME=P or NAME=P:R with NAME one of " + laneNames() + ", got " + argument;
        return false;
    }
    // The resonator lane has no ratchet field; for it the R part is still checked but not written.
    const bool hasRatchet = std::any_of (lane->fields.begin(), lane->fields.end(), [] (const Field& f) { return juce::String (f.name) == "ratchet"; });
    auto& sequencer = sequencerElement (document, lane->sequencerTag);
    for (int step = 0; step < 16; ++step)
    {
        auto& element = stepElement (sequencer, *lane, step);
        element.setAttribute ("probability", juce::String ((float) juce::jlimit (0.0, 1.0, probabilityText.getDoubleValue())));
        if (hasRatchet)
            element.setAttribute ("ratchet", juce::jlimit (1, 4, ratchetText.getIntValue()));
    }
    return true;
}

bool applyLengthArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error)
{
    juce::String name, value;
    const auto* lane = splitNameValue (argument, name, value) ? findLane (name) : nullptr;
    if (lane == nullptr || ! value.containsOnly ("-0123456789"))
    {
        error = "--length expects NAME=N with NAME one of " + laneNames() + ", got " + argument;
        return false;
    }
    // Out-of-range lengths are pulled in, not refused: 0 becomes 1 and 20 becomes 16.
    sequencerElement (document, lane->lengthTag).setAttribute ("length", juce::jlimit (1, 16, value.getIntValue()));
    return true;
}

bool applyOrderArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error)
{
    juce::StringArray names;
    names.addTokens (argument.toLowerCase(), ",", {});
    names.trim();
    names.removeEmptyStrings();
    juce::StringArray known { "filter", "saturation", "resonator", "freeze" };
    for (const auto& n : known)
        if (! names.contains (n))
        {
            error = "--order needs the four names filter, saturation, resonator, freeze once each, got " + argument;
            return false;
        }
    // All four known names are present by now, so a count of four also rules out repeats and
    // unknown names. "filter,filter,saturation,resonator,freeze" passes the loop above and fails
    // here with five.
    if (names.size() != 4)
    {
        error = "--order needs exactly four names, got " + argument;
        return false;
    }
    // Stored in lower case without spaces, whatever the argument looked like.
    sequencerElement (document, "TabOrder").setAttribute ("order", names.joinIntoString (","));
    return true;
}
bool applyFollowerInputArgument (juce::XmlElement& document, const juce::String& argument, juce::String& error)
{
    juce::String name, value;
    const bool split = splitNameValue (argument, name, value);
    value = value.trim().toLowerCase();
    if (! split || (name != "1" && name != "2" && name != "3") || (value != "main" && value != "sidechain"))
    {
        error = "--follower-input expects N=main or N=sidechain with N 1, 2 or 3, got " + argument;
        return false;
    }
    // As the plug-in writes it: the attribute only for the sidechain.
    constexpr const char* tags[] = { "EnvelopeSequencer", "EnvelopeSequencer2", "EnvelopeSequencer3" };
    // The name was checked to be 1, 2 or 3, so the index stays within the array: 2 picks
    // EnvelopeSequencer2.
    auto& envelope = sequencerElement (document, tags[name.getIntValue() - 1]);
    if (value == "sidechain")
        envelope.setAttribute ("followerInput", value);
    else
        envelope.removeAttribute ("followerInput");
    return true;
}
} // namespace kolvane::render

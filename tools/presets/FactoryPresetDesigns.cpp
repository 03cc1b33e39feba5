/*
 * Holds the factory presets as code: a table of designs, where each entry except Init carries a
 * function that configures an instance through chained Designer calls. Those calls write to two
 * places. set() goes through the host parameters and records the id in setIds, while step rows,
 * lengths, module order, grain length and envelope routing are stored directly and leave no record
 * there, apart from the switch that route() turns on. Nothing is reset first, so a design states
 * only what it changes and relies on the starting state being in place before it runs.
 */
#include "FactoryPresetDesigns.h"

#include "state/StateDocument.h"

namespace kolvane::presets
{
namespace
{
// Writes the listed values from step 0 onwards and leaves the steps after them as they were, so an
// empty list changes nothing. The list must not be longer than the row. V is separate from T so
// that plain ints or floats can be listed for rows of another type, with the cast converting each
// one.
template <typename T, typename V>
void fill (StepRow<T>& row, std::initializer_list<V> values)
{
    size_t i = 0;
    for (auto v : values)
        row[i++].store ((T) v);
}

// Takes step indexes counted from 0, not one flag per step. It only switches flags on; a flag that
// is already set stays set.
void mergeAt (StepRow<bool>& row, std::initializer_list<int> steps)
{
    for (int s : steps)
        row[(size_t) s].store (true);
}

// The numbers are choice indexes handed to set() for the division parameters, so they must stay in
// step with the parameters' own choice lists. The gaps (1 and 4) are choices no design here names.
// These enums are unscoped on purpose of use: their names convert to the float that set() takes
// and to the ints in the step lists.
enum Division
{
    whole = 0, half = 2, dottedQuarter = 3, quarter = 5, dottedEighth = 6, quarterTriplet = 7, eighth = 8,
    dottedSixteenth = 9, eighthTriplet = 10, sixteenth = 11, sixteenthTriplet = 12, thirtySecond = 13
};
// Used both for the waveform parameters and for the waveform of a single step, so the two must
// number their shapes alike.
enum Wave { sine = 0, triangle = 1, saw = 2, ramp = 3, square = 4, random = 5, none = 6 };
// Serves the satType parameter and the drive row's type per step.
enum Sat { saturator = 0, overdrive = 1, distortion = 2, fuzz = 3 };
// Serves the resType parameter and the resonator row's type per step.
enum Model { modal = 0, string = 1, sympathetic = 2, plate = 3, tube = 4, bowed = 5 };
// Indexes envelopeTargets as well as an envelope's depth, minimum, maximum and invert arrays.
// Reordering these without reordering that table would make route() switch on one target and store
// the range for another.
enum Target { cutoffT = 0, resonanceT = 1, filterMixT = 2, driveT = 3, satMixT = 4, freezeT = 5, resMixT = 6, structureT = 7, brightnessT = 8 };
} // namespace

// Takes the value in the parameter's own units, such as a choice's index, and converts it to the
// 0..1 the host side works with. The id must name an existing parameter; the assertion catches a
// misspelt one in debug builds. Setting an id again replaces its value but lists it in setIds only
// once.
Designer& Designer::set (const juce::String& id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    setIds.addIfNotAlreadyThere (id);
    return *this;
}

// Each list is independent: waveforms or merges left empty keep what the rows held. The number of
// values does not set how many steps play; that is up to lengths().
Designer& Designer::cutoff (std::initializer_list<float> values, std::initializer_list<int> waveforms, std::initializer_list<int> merges)
{
    fill (p.pattern.cutoff.values, values);
    fill (p.pattern.cutoff.waveforms, waveforms);
    mergeAt (p.pattern.cutoff.merge, merges);
    return *this;
}

// Resonance has value, waveform and merge rows of its own, but lengths() offers one filter length
// and none for resonance alone.
Designer& Designer::resonance (std::initializer_list<float> values, std::initializer_list<int> waveforms, std::initializer_list<int> merges)
{
    fill (p.pattern.resonance.values, values);
    fill (p.pattern.resonance.waveforms, waveforms);
    mergeAt (p.pattern.resonance.merge, merges);
    return *this;
}

// The saturation types sit in a row beside the drive rows rather than inside them, which is why
// they are filled separately. Each step can so use a different type.
Designer& Designer::drive (std::initializer_list<float> values, std::initializer_list<int> waveforms,
                           std::initializer_list<int> satTypes, std::initializer_list<int> merges)
{
    fill (p.pattern.drive.values, values);
    fill (p.pattern.drive.waveforms, waveforms);
    fill (p.pattern.driveSatTypes, satTypes);
    mergeAt (p.pattern.drive.merge, merges);
    return *this;
}

// The first list gives one wet amount per step, while the second and third name step indexes. With
// reversed = { 6 }, only step 6 has its reverse flag switched on.
Designer& Designer::freeze (std::initializer_list<float> wets, std::initializer_list<int> reversed, std::initializer_list<int> merges)
{
    fill (p.pattern.freeze.values, wets);
    for (int s : reversed)
        p.pattern.freezeReverse[(size_t) s].store (true);
    mergeAt (p.pattern.freeze.merge, merges);
    return *this;
}

// Pitch, model and mix are given step by step. Structure and brightness are single numbers that
// fillRow() spreads over their rows, so a design that needs them to move does it with an envelope
// route.
Designer& Designer::resonator (std::initializer_list<int> pitches, std::initializer_list<int> models,
                               std::initializer_list<float> mixes, float structure, float brightness,
                               std::initializer_list<int> merges)
{
    fill (p.pattern.resonator.pitch, pitches);
    fill (p.pattern.resonator.type, models);
    fill (p.pattern.resonator.mix, mixes);
    fillRow (p.pattern.resonator.structure, structure);
    fillRow (p.pattern.resonator.brightness, brightness);
    mergeAt (p.pattern.resonator.merge, merges);
    return *this;
}

// Instances are counted from 1, as in the parameter ids that end in 2 or 3, and become array
// indexes by subtracting 1. Instance 0 would wrap to a huge index.
Designer& Designer::envelope (int instance, std::initializer_list<float> values, std::initializer_list<int> waveforms,
                              std::initializer_list<int> merges)
{
    auto& rows = p.pattern.envelopes[(size_t) instance - 1];
    fill (rows.values, values);
    fill (rows.waveforms, waveforms);
    mergeAt (rows.merge, merges);
    return *this;
}

// Sets four step counts at once, so a design that needs only one still has to pass the others. The
// values in the rows are not touched.
Designer& Designer::lengths (int filter, int driveLength, int freezeLength, int resonatorLength)
{
    p.pattern.filterLength.store (filter);
    p.pattern.driveLength.store (driveLength);
    p.pattern.freezeLength.store (freezeLength);
    p.pattern.resonatorLength.store (resonatorLength);
    return *this;
}

// Envelopes have a length each, outside the four that lengths() sets, so they can run against each
// other.
Designer& Designer::envelopeLength (int instance, int length)
{
    p.pattern.envelopes[(size_t) instance - 1].length.store (length);
    return *this;
}

// The grain length is stored directly and is not a host parameter here, so setIds does not show
// it.
Designer& Designer::grainMs (float ms)
{
    p.freezeGrainLengthMs.store (ms);
    return *this;
}

// The text names the modules separated by commas, in the order wanted. Designs that do not call
// this keep the order already in place.
Designer& Designer::order (const char* text)
{
    applyTabOrderText (p.tabOrder, text);
    return *this;
}

// Picks what the envelope's follower listens to; it does not switch the envelope to following. A
// design does that with the envSourceMode parameter.
Designer& Designer::followerInput (int instance, FollowerInput input)
{
    p.envelopes[(size_t) instance - 1].followerInput.store (input);
    return *this;
}

// Stores the range first and turns the target's switch on last, through set(), so the switch id
// lands in setIds while the range does not. For route(1, cutoffT, 1.0f, 0.38f, 0.82f) the slot is
// envelopes[0] and target 0. The envelope itself is not started here: the design also has to set
// envSeqActive or its numbered sibling.
Designer& Designer::route (int instance, int target, float depth, float minimum, float maximum, bool invert)
{
    auto& env = p.envelopes[(size_t) instance - 1];
    env.targetDepths[(size_t) target].store (depth);
    env.targetMinimums[(size_t) target].store (minimum);
    env.targetMaximums[(size_t) target].store (maximum);
    env.targetInvert[(size_t) target].store (invert);
    return set (instanceParameterId (envelopeTargets[(size_t) target].switchId, instance - 1), 1.0f);
}

// The table is built on the first call and lives until the program ends, so references into it
// stay valid. Building it runs none of the design functions; each one acts only when called with a
// Designer.
const std::vector<Design>& factoryDesigns()
{
    static const std::vector<Design> designs {
        { "init", "Init", "Essentials", "Clean starting point", {} },

        { "gentle-glue", "Gentle Glue", "Essentials",
          "Subtle filtering, warm saturation and a soft safety catch for mix buses.",
          [] (Designer& d)
          {
              // Only parameters are set, so step rows, lengths and module order stay at their
              // starting state.
              d.set ("mix", 0.42f).set ("filterCutoff", 0.91f).set ("filterResonance", 0.18f).set ("filterMix", 0.22f)
                  .set ("driveAmount", 0.18f).set ("driveOutputLevel", 0.72f).set ("satMix", 0.34f)
                  .set ("limiterEnabled", 1).set ("limiterType", 0).set ("limiterCeiling", 0.96f).set ("limiterDrive", 0.08f);
          } },

        { "bass-weight", "Bass Weight", "Essentials",
          "Rounds brittle bass, adds controlled density and keeps the floor solid.",
          [] (Designer& d)
          {
              // The enum names arrive as plain choice indexes: none is 6 and overdrive is 1, and
              // set() scales them.
              d.set ("mix", 0.7f).set ("filterCutoff", 0.62f).set ("filterResonance", 0.32f).set ("waveform", none)
                  .set ("satType", overdrive).set ("driveAmount", 0.34f).set ("driveOutputLevel", 0.7f).set ("satMix", 0.55f)
                  .set ("driveClipActive", 1).set ("limiterEnabled", 1).set ("limiterCeiling", 0.94f)
                  .set ("limiterDrive", 0.1f);
          } },

        { "clean-peak-catch", "Clean Peak Catch", "Essentials",
          "Transparent hard peak control with a touch of parallel harmonic lift.",
          [] (Designer& d)
          {
              // The 0 for satType is the same choice as saturator. Saturation still gets an amount
              // and a mix although the filter is switched off.
              d.set ("mix", 0.28f).set ("filterEnabled", 0).set ("satType", 0).set ("driveAmount", 0.12f).set ("satMix", 0.24f)
                  .set ("limiterEnabled", 1).set ("limiterType", 1).set ("limiterCeiling", 0.92f).set ("limiterDrive", 0.04f);
          } },

        { "silk-current", "Silk Current", "Movement",
          "A smooth eight-step low-pass current for pads, keys and sustained guitars.",
          [] (Designer& d)
          {
              // seqActive makes the filter rows below count; without it the cutoff steps would be
              // stored but not played.
              d.set ("mix", 0.85f).set ("seqActive", 1).set ("seqSmoothing", 1).set ("timeDivision", quarter)
                  .set ("satType", saturator).set ("driveAmount", 0.1f).set ("satMix", 0.4f).set ("filterMix", 0.9f)
                  .set ("driveWaveform", none).set ("limiterEnabled", 1);
              // Eight steps are listed, so the filter length is 8; the three 16s are there because
              // lengths() takes four numbers. Resonance is given without waveforms, which leaves
              // that row's shapes alone.
              d.lengths (8, 16, 16, 16)
                  .cutoff ({ 0.5f, 0.62f, 0.7f, 0.58f, 0.46f, 0.55f, 0.66f, 0.52f },
                           { sine, sine, triangle, sine, sine, triangle, sine, sine })
                  .resonance ({ 0.3f, 0.35f, 0.4f, 0.32f, 0.28f, 0.34f, 0.42f, 0.3f });
          } },

        { "swing-garden", "Swing Garden", "Movement",
          "Shuffled envelope movement that makes static synth parts gently dance.",
          [] (Designer& d)
          {
              // The second envelope has its own switch, swing and slew ids, ending in 2; the first
              // envelope's ids have no number. With waveform at none, the cutoff's movement is
              // left to the envelope routes.
              d.set ("mix", 0.8f).set ("filterCutoff", 0.6f).set ("filterResonance", 0.35f).set ("waveform", none)
                  .set ("timeDivision", sixteenth).set ("envSeqActive", 1).set ("envSwing", 0.7f).set ("envSlew", 0.25f)
                  .set ("envSeqActive2", 1).set ("envSwing2", 0.7f).set ("envSlew2", 0.4f).set ("satMix", 0.3f)
                  .set ("driveAmount", 0.15f);
              // The envelopes have 8 and 4 steps, so the second runs twice for one pass of the
              // first. The cutoff range 0.38 to 0.82 is centred on the 0.6 set above.
              d.envelope (1, { 0.8f, 0.3f, 0.6f, 0.25f, 0.9f, 0.35f, 0.55f, 0.2f }, { square, ramp, sine, ramp, square, ramp, sine, ramp })
                  .envelopeLength (1, 8)
                  .route (1, cutoffT, 1.0f, 0.38f, 0.82f)
                  .envelope (2, { 0.2f, 0.6f, 0.4f, 0.7f }, { triangle, triangle, triangle, triangle })
                  .envelopeLength (2, 4)
                  .route (2, satMixT, 0.6f, 0.1f, 0.6f);
          } },

        { "triple-helix", "Triple Helix", "Movement",
          "Three independent envelopes weave filter, drive and resonator motion.",
          [] (Designer& d)
          {
              // Three switches are needed, one for each envelope routed below.
              d.set ("mix", 0.75f).set ("filterCutoff", 0.55f).set ("filterResonance", 0.4f).set ("waveform", none)
                  .set ("timeDivision", eighth).set ("driveAmount", 0.3f).set ("satType", overdrive).set ("satMix", 0.6f)
                  .set ("resGlobalActive", 1).set ("resType", modal).set ("resPitch", 0.46f).set ("resMix", 0.3f)
                  .set ("envSeqActive", 1).set ("envSeqActive2", 1).set ("envSeqActive3", 1)
                  .set ("envSlew", 0.3f).set ("envSlew2", 0.5f).set ("envSlew3", 0.6f).set ("limiterEnabled", 1);
              // Lengths of 8, 6 and 5 steps meet again only after 120 steps, which is what keeps
              // the movement from sounding like a short loop. Changing one length changes that:
              // with 8, 6 and 4 it would be 24. Envelope 3 feeds two targets, each with its own
              // range.
              d.envelope (1, { 0.2f, 0.5f, 0.8f, 0.5f, 0.3f, 0.7f, 0.9f, 0.4f }, { sine, sine, sine, sine, sine, sine, sine, sine })
                  .envelopeLength (1, 8)
                  .envelope (2, { 0.7f, 0.3f, 0.6f, 0.2f, 0.5f, 0.8f }, { triangle, square, triangle, square, triangle, square })
                  .envelopeLength (2, 6)
                  .envelope (3, { 0.1f, 0.4f, 0.9f, 0.6f, 0.3f }, { saw, ramp, saw, ramp, sine })
                  .envelopeLength (3, 5)
                  .route (1, cutoffT, 1.0f, 0.3f, 0.85f)
                  .route (2, driveT, 0.8f, 0.1f, 0.6f)
                  .route (3, structureT, 1.0f, 0.2f, 0.9f)
                  .route (3, resMixT, 0.5f, 0.1f, 0.45f);
          } },

        { "dynamic-bite", "Dynamic Bite", "Movement",
          "An input follower adds drive and resonance only when the performance leans in.",
          [] (Designer& d)
          {
              // envSourceMode 1 makes the envelope follow the input, so no step values are listed
              // for it.
              d.set ("mix", 0.8f).set ("filterCutoff", 0.72f).set ("filterResonance", 0.3f).set ("waveform", none)
                  .set ("satType", distortion).set ("driveAmount", 0.05f).set ("satMix", 0.7f)
                  .set ("envSeqActive", 1).set ("envSourceMode", 1).set ("envFollowGain", 0.4f)
                  .set ("envFollowRise", 0.15f).set ("envFollowFall", 0.45f).set ("limiterEnabled", 1)
                  .set ("limiterCeiling", 0.95f);
              // The drive range starts at 0.05, the same as driveAmount above, so a quiet input
              // leaves the drive at its set value and a louder one raises it.
              d.route (1, driveT, 1.0f, 0.05f, 0.75f).route (1, resonanceT, 0.7f, 0.25f, 0.7f);
          } },

        { "ducking-bloom", "Ducking Bloom", "Movement",
          "Resonance and frozen ambience bloom between hits, then clear on transients.",
          [] (Designer& d)
          {
              // The rise value is far below the fall value (0.05 against 0.6): the follower reacts
              // quickly and lets go slowly.
              d.set ("mix", 0.7f).set ("filterCutoff", 0.75f).set ("waveform", none).set ("driveAmount", 0.08f)
                  .set ("satMix", 0.3f).set ("resGlobalActive", 1).set ("resType", plate).set ("resPitch", 0.42f)
                  .set ("resBrightness", 0.45f).set ("freezeGlobalActive", 1).set ("freezeGlobalWet", 0.4f)
                  .set ("envSeqActive", 1).set ("envSourceMode", 1).set ("envFollowGain", 0.45f)
                  .set ("envFollowRise", 0.05f).set ("envFollowFall", 0.6f).set ("limiterEnabled", 1);
              // The closing true on both routes is the invert flag: as the follower rises,
              // resonator mix and freeze go down, and they come back as it falls. Without it the
              // two would swell on the hits instead. Freeze stands before the resonator in the
              // order, so the resonator is fed by the frozen sound.
              d.grainMs (320.0f)
                  .route (1, resMixT, 1.0f, 0.0f, 0.55f, true)
                  .route (1, freezeT, 1.0f, 0.0f, 0.6f, true)
                  .order ("filter,saturation,freeze,resonator");
          } },

        { "acid-lantern", "Acid Lantern", "Rhythmic",
          "A bright sixteenth-note filter line with resonant slides and controlled overdrive.",
          [] (Designer& d)
          {
              // driveWaveform is none, so the drive holds at its set amount while the filter steps
              // move.
              d.set ("mix", 1.0f).set ("seqActive", 1).set ("timeDivision", sixteenth).set ("satType", overdrive)
                  .set ("driveAmount", 0.45f).set ("satMix", 0.8f).set ("driveOutputLevel", 0.7f)
                  .set ("driveClipActive", 1).set ("driveWaveform", none).set ("limiterEnabled", 1).set ("limiterCeiling", 0.9f);
              // Merges are set on steps 6 and 14, counted from 0. Those steps hold the two highest
              // cutoffs of the row (0.8 and 0.85) and the two highest resonances (0.85 and 0.9),
              // so moving the peaks means moving the merges too.
              d.cutoff ({ 0.55f, 0.3f, 0.7f, 0.35f, 0.62f, 0.28f, 0.8f, 0.4f, 0.5f, 0.33f, 0.75f, 0.3f, 0.66f, 0.45f, 0.85f, 0.38f },
                        { ramp, ramp, sine, ramp, ramp, square, sine, ramp, ramp, ramp, sine, square, ramp, ramp, sine, ramp },
                        { 6, 14 })
                  .resonance ({ 0.7f, 0.55f, 0.8f, 0.6f, 0.75f, 0.5f, 0.85f, 0.6f, 0.7f, 0.55f, 0.8f, 0.6f, 0.75f, 0.5f, 0.9f, 0.6f });
          } },

        { "broken-beat-gate", "Broken Beat Gate", "Rhythmic",
          "A syncopated filter-and-freeze gate for drums, loops and percussion buses.",
          [] (Designer& d)
          {
              // The filter and freeze sequencers have separate switches, and both are needed for
              // the two rows below.
              d.set ("mix", 1.0f).set ("seqActive", 1).set ("timeDivision", sixteenth).set ("freezeSeqActive", 1)
                  .set ("driveAmount", 0.1f).set ("satMix", 0.4f).set ("driveWaveform", none)
                  .set ("limiterEnabled", 1).set ("limiterType", 1).set ("limiterCeiling", 0.95f);
              // The six low cutoffs, at steps 2, 4, 7, 9, 11 and 14, are the ones shaped by ramp.
              // Freeze sounds at steps 2, 6, 11 and 14: three of these fall on a low cutoff and
              // step 6 on an open one. The 6 in the second list reverses that step, and the 14 in
              // the third merges that one.
              d.cutoff ({ 0.95f, 0.95f, 0.2f, 0.95f, 0.25f, 0.95f, 0.95f, 0.2f, 0.95f, 0.3f, 0.95f, 0.2f, 0.95f, 0.95f, 0.25f, 0.6f },
                        { square, square, ramp, square, ramp, square, square, ramp, square, ramp, square, ramp, square, square, ramp, saw })
                  .freeze ({ 0, 0, 0.8f, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.7f, 0, 0, 1.0f, 0 }, { 6 }, { 14 })
                  .grainMs (60.0f);
          } },

        { "triplet-machinery", "Triplet Machinery", "Rhythmic",
          "Twelve-step triplet drive and resonator machinery with an evolving metallic cadence.",
          [] (Designer& d)
          {
              // satType is not set because the drive row below names a type for each step.
              d.set ("mix", 0.9f).set ("timeDivision", sixteenthTriplet).set ("filterCutoff", 0.8f).set ("waveform", none)
                  .set ("driveSeqActive", 1).set ("resSeqActive", 1).set ("satMix", 0.85f).set ("driveOutputLevel", 0.68f)
                  .set ("resPitch", 0.4f).set ("limiterEnabled", 1).set ("limiterCeiling", 0.9f);
              // Drive and resonator both take 12 steps, which at sixteenth triplets, six to a
              // quarter note, last two beats. Accents come in threes: steps 0, 3, 6 and 9 have the
              // square shape and the highest drive values, and the resonator types repeat tube,
              // modal, plate on the same grid. The two numbers after the mixes are structure and
              // brightness.
              d.lengths (16, 12, 16, 12)
                  .drive ({ 0.7f, 0.2f, 0.4f, 0.8f, 0.2f, 0.3f, 0.75f, 0.15f, 0.5f, 0.85f, 0.25f, 0.35f },
                          { square, ramp, ramp, square, ramp, ramp, square, ramp, ramp, square, ramp, ramp },
                          { overdrive, saturator, distortion, overdrive, saturator, fuzz, overdrive, saturator, distortion, fuzz, saturator, distortion })
                  .resonator ({ 0, 7, 12, 0, 5, 12, 0, 7, 10, 0, 3, 12 },
                              { tube, modal, plate, tube, modal, plate, tube, modal, plate, tube, modal, plate },
                              { 0.4f, 0.2f, 0.3f, 0.45f, 0.2f, 0.3f, 0.4f, 0.25f, 0.35f, 0.5f, 0.2f, 0.3f }, 0.35f, 0.7f);
          } },

        { "half-time-crusher", "Half-Time Crusher", "Rhythmic",
          "A heavy quarter-note drive sequence with negative space for bass and industrial drums.",
          [] (Designer& d)
          {
              // At quarter notes, the eight drive steps below last two bars of 4/4.
              d.set ("mix", 1.0f).set ("timeDivision", quarter).set ("driveSeqActive", 1).set ("driveSeqSmoothing", 1)
                  .set ("filterCutoff", 0.7f).set ("filterResonance", 0.2f).set ("waveform", none)
                  .set ("driveOutputLevel", 0.62f).set ("driveClipActive", 1).set ("limiterEnabled", 1).set ("limiterDrive", 0.2f);
              // Drive is 0 on steps 1, 3 and 5, which gives the gaps between the heavy hits; step
              // 7 has a light 0.2 that leads back to the start.
              d.lengths (16, 8, 16, 16)
                  .drive ({ 0.95f, 0.0f, 0.7f, 0.0f, 0.9f, 0.0f, 0.6f, 0.2f },
                          { ramp, ramp, ramp, ramp, ramp, ramp, square, ramp },
                          { fuzz, saturator, distortion, saturator, fuzz, saturator, distortion, overdrive });
          } },

        { "freeze-morse", "Freeze Morse", "Rhythmic",
          "Short and long freeze bursts spell a tempo-locked rhythmic code around the dry signal.",
          [] (Designer& d)
          {
              // Filter and saturation are switched off, so the freeze pattern stands on its own.
              // Grain length comes from the thirty-second division through freezeGrainSyncMode, so
              // grainMs() is not called.
              d.set ("mix", 1.0f).set ("timeDivision", sixteenth).set ("freezeSeqActive", 1).set ("filterEnabled", 0)
                  .set ("satEnabled", 0).set ("driveOutputLevel", 0.8f).set ("freezeGrainSyncMode", 1)
                  .set ("freezeTimeDivision", thirtySecond).set ("limiterEnabled", 1);
              // The ones form two runs of three, steps 2 to 4 and 9 to 11, and the merges sit on
              // the first two steps of each run to join it into one long burst. The single ones at
              // 0, 7 and 13 have no merge and stay short. The empty list means no step is
              // reversed.
              d.freeze ({ 1, 0, 1, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 1, 0, 0 }, {}, { 2, 3, 9, 10 })
                  .order ("freeze,filter,saturation,resonator");
          } },

        { "glass-plate-bloom", "Glass Plate Bloom", "Resonators",
          "A luminous plate resonance that opens with the input and settles behind it.",
          [] (Designer& d)
          {
              // The envelope follows the input here, with a slower rise (0.3) than in the other
              // follower designs, so the plate opens gradually.
              d.set ("mix", 0.65f).set ("filterCutoff", 0.85f).set ("waveform", none).set ("driveAmount", 0.05f)
                  .set ("satMix", 0.2f).set ("resGlobalActive", 1).set ("resType", plate).set ("resPitch", 0.58f)
                  .set ("resStructure", 0.3f).set ("resBrightness", 0.8f).set ("resMix", 0.35f)
                  .set ("envSeqActive", 1).set ("envSourceMode", 1).set ("envFollowGain", 0.35f)
                  .set ("envFollowRise", 0.3f).set ("envFollowFall", 0.7f).set ("limiterEnabled", 1);
              // Neither route is inverted, so a louder input raises both targets. The ranges
              // include the set values: 0.35 lies within 0.2 to 0.7 for the mix, and 0.8 within
              // 0.5 to 0.95 for the brightness.
              d.route (1, resMixT, 0.8f, 0.2f, 0.7f).route (1, brightnessT, 0.6f, 0.5f, 0.95f);
          } },

        { "bowed-halo", "Bowed Halo", "Resonators",
          "Soft bowed overtones hover above vocals, strings and ambient synths.",
          [] (Designer& d)
          {
              // Most of the character comes from fixed resonator values. The waveform stays on
              // sine at the whole-note division, so no step rows are needed for the slow filter
              // movement.
              d.set ("mix", 0.6f).set ("filterCutoff", 0.78f).set ("filterResonance", 0.15f).set ("waveform", sine)
                  .set ("timeDivision", whole).set ("satMix", 0.2f).set ("resGlobalActive", 1).set ("resType", bowed)
                  .set ("resPitch", 0.62f).set ("resStructure", 0.55f).set ("resBrightness", 0.35f).set ("resMix", 0.4f)
                  .set ("limiterEnabled", 1).set ("limiterCeiling", 0.93f);
          } },

        { "sympathetic-dust", "Sympathetic Dust", "Resonators",
          "A dark sympathetic-string cloud that adds pitchy detail without taking over.",
          [] (Designer& d)
          {
              // Four envelope steps at the half-note division make a cycle of two 4/4 bars.
              d.set ("mix", 0.55f).set ("filterCutoff", 0.6f).set ("filterResonance", 0.2f).set ("waveform", none)
                  .set ("satMix", 0.25f).set ("driveAmount", 0.06f).set ("resGlobalActive", 1).set ("resType", sympathetic)
                  .set ("resPitch", 0.38f).set ("resStructure", 0.6f).set ("resMix", 0.3f)
                  .set ("envSeqActive", 1).set ("envSlew", 0.8f).set ("timeDivision", half);
              // The structure range 0.4 to 0.8 is centred on the 0.6 set above. The resonator
              // comes first in the order, so the filter and saturation work on its output.
              d.envelope (1, { 0.3f, 0.5f, 0.4f, 0.6f }, { random, random, random, random }).envelopeLength (1, 4)
                  .route (1, structureT, 0.5f, 0.4f, 0.8f)
                  .order ("resonator,filter,saturation,freeze");
          } },

        { "copper-tube", "Copper Tube", "Resonators",
          "Warm tube resonance and soft drive turn percussion into tuned hardware.",
          [] (Designer& d)
          {
              // satType is named even though saturator is choice 0, so the preset does not lean on
              // the default.
              d.set ("mix", 0.75f).set ("filterCutoff", 0.7f).set ("waveform", none).set ("satType", saturator)
                  .set ("driveAmount", 0.25f).set ("satMix", 0.6f).set ("resGlobalActive", 1).set ("resType", tube)
                  .set ("resPitch", 0.44f).set ("resStructure", 0.3f).set ("resBrightness", 0.4f).set ("resMix", 0.5f)
                  .set ("limiterEnabled", 1);
              // Saturation follows the resonator directly and so adds harmonics to its ringing;
              // the other way round, the resonator would be fed by an already driven signal.
              d.order ("resonator,saturation,filter,freeze");
          } },

        { "modal-steps", "Modal Steps", "Resonators",
          "A playable eight-note modal resonator phrase for turning noise and drums into melody.",
          [] (Designer& d)
          {
              // The pitches come from the steps below, with resSeqActive switching them on.
              d.set ("mix", 0.85f).set ("timeDivision", eighth).set ("resSeqActive", 1).set ("resPitch", 0.45f)
                  .set ("filterCutoff", 0.82f).set ("waveform", none).set ("satMix", 0.3f).set ("driveAmount", 0.1f)
                  .set ("limiterEnabled", 1).set ("limiterCeiling", 0.9f);
              // The resonator is the last of the four lengths. Its 8 steps at eighth notes last
              // one 4/4 bar; another step would make the phrase drift against the bar. The merge
              // is on step 7, the last one, where the phrase turns back to its first pitch.
              d.lengths (16, 16, 16, 8)
                  .resonator ({ 0, 3, 7, 10, 12, 10, 7, 5 }, { modal, modal, modal, modal, modal, modal, modal, modal },
                              { 0.7f, 0.7f, 0.7f, 0.7f, 0.75f, 0.7f, 0.7f, 0.65f }, 0.3f, 0.65f, { 7 });
          } },

        { "reverse-constellation", "Reverse Constellation", "Freeze",
          "Long reverse grains float around the source as a restrained ambient counterline.",
          [] (Designer& d)
          {
              // A step lasts a half note, which is 1000 ms at 120 bpm, so the 900 ms grain below
              // just fits inside it at that tempo.
              d.set ("mix", 0.6f).set ("timeDivision", half).set ("freezeSeqActive", 1).set ("freezeSeqSmoothing", 1)
                  .set ("filterCutoff", 0.7f).set ("filterResonance", 0.2f).set ("waveform", sine).set ("satMix", 0.2f)
                  .set ("limiterEnabled", 1);
              // The third length is the freeze one. Steps 0, 2 and 3 are reversed; step 1 is left
              // out because its wet amount is 0.
              d.lengths (16, 16, 4, 16).grainMs (900.0f)
                  .freeze ({ 0.5f, 0.0f, 0.4f, 0.2f }, { 0, 2, 3 });
          } },

        { "tempo-ice", "Tempo Ice", "Freeze",
          "Tempo-synced frozen eighths create a glossy sustain behind chords and lead lines.",
          [] (Designer& d)
          {
              // Uses the steady global freeze instead of the freeze sequencer. With the grain
              // synced to eighths, it lasts 250 ms at 120 bpm and follows tempo changes.
              d.set ("mix", 0.7f).set ("freezeGlobalActive", 1).set ("freezeGlobalWet", 0.55f).set ("freezeGrainSyncMode", 1)
                  .set ("freezeTimeDivision", eighth).set ("filterCutoff", 0.8f).set ("filterResonance", 0.2f)
                  .set ("waveform", none).set ("satMix", 0.25f).set ("limiterEnabled", 1);
              // Freeze comes first, so the filter and saturation shape the frozen sound along with
              // the rest.
              d.order ("freeze,filter,saturation,resonator");
          } },

        { "parallel-fuzz", "Parallel Fuzz", "Character",
          "A filtered parallel fuzz lane that keeps the transient and low end readable.",
          [] (Designer& d)
          {
              // The parallel blend is made by mix at 0.45, not by the saturation stage, whose own
              // mix is fully wet at 1.0. Raising mix would lose the dry signal the preset depends
              // on.
              d.set ("mix", 0.45f).set ("satType", fuzz).set ("driveAmount", 0.7f).set ("satMix", 1.0f)
                  .set ("driveOutputLevel", 0.6f).set ("filterCutoff", 0.68f).set ("filterResonance", 0.3f)
                  .set ("waveform", none).set ("driveClipActive", 1).set ("limiterEnabled", 1);
              // The filter comes after the saturation so that it can tame the harmonics the fuzz
              // adds.
              d.order ("saturation,filter,resonator,freeze");
          } },

        { "drum-bus-heat", "Drum Bus Heat", "Character",
          "Punchy overdrive, high-frequency rounding and soft limiting for drum buses.",
          [] (Designer& d)
          {
              // No sequencer or envelope is switched on, and waveform is none, so the settings
              // hold still under a drum bus.
              d.set ("mix", 0.65f).set ("satType", overdrive).set ("driveAmount", 0.4f).set ("satMix", 0.7f)
                  .set ("driveOutputLevel", 0.7f).set ("filterCutoff", 0.84f).set ("filterResonance", 0.12f)
                  .set ("waveform", none).set ("limiterEnabled", 1).set ("limiterCeiling", 0.9f).set ("limiterDrive", 0.25f);
              // Saturating ahead of the filter lets the 0.84 cutoff round off the overdrive's
              // added highs.
              d.order ("saturation,filter,resonator,freeze");
          } },

        { "lo-fi-relay", "Lo-Fi Relay", "Character",
          "Changing distortion models hand the signal around an off-kilter seven-step loop.",
          [] (Designer& d)
          {
              // At sixteenths, seven drive steps do not divide a bar of 16, so the loop starts at
              // the same place in the bar only after 112 steps, or seven bars.
              d.set ("mix", 0.85f).set ("timeDivision", sixteenth).set ("driveSeqActive", 1).set ("filterCutoff", 0.6f)
                  .set ("filterResonance", 0.35f).set ("waveform", random).set ("driveOutputLevel", 0.66f)
                  .set ("driveClipActive", 1).set ("limiterEnabled", 1);
              // Neighbouring steps never share a saturation type, and this holds across the wrap
              // from fuzz back to saturator. Keep that in mind when changing a step, since the
              // handover between types is the point of the loop.
              d.lengths (16, 7, 16, 16)
                  .drive ({ 0.6f, 0.35f, 0.8f, 0.5f, 0.4f, 0.7f, 0.3f }, { random, square, ramp, random, triangle, ramp, square },
                          { saturator, overdrive, distortion, fuzz, overdrive, distortion, fuzz });
          } },

        { "kolvane-showcase", "Kolvane Showcase", "Showcase",
          "The full instrument in motion: four modules, three envelopes, sequencers and final limiting.",
          [] (Designer& d)
          {
              // envSourceMode3 sets only the third envelope to follow the input, so envelopes 1
              // and 2 get step values below and envelope 3 gets none. The four module sequencers
              // are switched on one by one.
              d.set ("mix", 0.9f).set ("timeDivision", eighth).set ("seqActive", 1).set ("driveSeqActive", 1)
                  .set ("resSeqActive", 1).set ("freezeSeqActive", 1).set ("seqSmoothing", 1).set ("driveOutputLevel", 0.68f)
                  .set ("resPitch", 0.42f).set ("envSeqActive", 1).set ("envSeqActive2", 1).set ("envSeqActive3", 1)
                  .set ("envSourceMode3", 1).set ("envFollowGain3", 0.4f).set ("envSwing", 0.4f).set ("envSlew2", 0.5f)
                  .set ("envExternalOut", 1).set ("limiterEnabled", 1).set ("limiterType", 0)
                  .set ("limiterCeiling", 0.9f).set ("limiterDrive", 0.15f);
              // The step counts used here are 16, 8, 12, 4 and 6, which line up after 48 steps, or
              // six 4/4 bars of eighths. Freeze sounds only at steps 6 and 14, and 14 is reversed.
              // Envelope 3 feeds two targets in opposite directions: a louder input lowers the
              // resonator mix, where the route is inverted, and raises the freeze.
              d.lengths (16, 8, 16, 12)
                  .cutoff ({ 0.6f, 0.4f, 0.75f, 0.45f, 0.65f, 0.35f, 0.8f, 0.5f, 0.55f, 0.4f, 0.7f, 0.45f, 0.6f, 0.38f, 0.85f, 0.5f },
                           { sine, ramp, sine, ramp, triangle, ramp, sine, square, sine, ramp, sine, ramp, triangle, ramp, sine, square })
                  .resonance ({ 0.4f, 0.5f, 0.6f, 0.45f, 0.55f, 0.4f, 0.7f, 0.5f })
                  .drive ({ 0.5f, 0.2f, 0.6f, 0.3f, 0.7f, 0.2f, 0.55f, 0.35f }, { ramp, ramp, square, ramp, ramp, ramp, square, ramp },
                          { overdrive, saturator, distortion, saturator, fuzz, saturator, overdrive, saturator })
                  .resonator ({ 0, 7, 12, 5, 0, 10, 7, 3, 0, 12, 5, 7 }, { modal, plate, modal, tube, modal, plate, modal, tube, modal, plate, modal, bowed },
                              { 0.3f, 0.25f, 0.35f, 0.2f, 0.3f, 0.25f, 0.35f, 0.2f, 0.3f, 0.25f, 0.35f, 0.3f }, 0.4f, 0.6f)
                  .freeze ({ 0, 0, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, 0, 0, 0, 1.0f, 0 }, { 14 })
                  .envelope (1, { 0.3f, 0.7f, 0.5f, 0.9f }, { sine, sine, sine, sine }).envelopeLength (1, 4)
                  .envelope (2, { 0.2f, 0.8f, 0.4f, 0.6f, 0.3f, 0.7f }, { triangle, square, triangle, square, triangle, square })
                  .envelopeLength (2, 6)
                  .route (1, filterMixT, 0.5f, 0.6f, 1.0f)
                  .route (2, satMixT, 0.8f, 0.2f, 0.8f)
                  .route (3, resMixT, 0.7f, 0.1f, 0.5f, true)
                  .route (3, freezeT, 0.5f, 0.0f, 0.6f);
          } },

        { "kick-duck", "Kick Duck", "Sidechain",
          "Route a kick to the sidechain: the filter ducks on every hit and breathes back between them.",
          [] (Designer& d)
          {
              // Only the sidechain moves it: neither LFO runs, so with nothing routed the preset does not pump.
              d.set ("mix", 1.0f).set ("filterCutoff", 0.85f).set ("filterResonance", 0.35f).set ("waveform", none)
                  .set ("driveWaveform", none).set ("driveAmount", 0.1f).set ("satMix", 0.4f).set ("envSeqActive", 1).set ("envSourceMode", 1)
                  .set ("envFollowGain", 0.3f).set ("envFollowRise", 0.05f).set ("envFollowFall", 0.55f)
                  .set ("limiterEnabled", 1).set ("limiterCeiling", 0.95f);
              // The follower has to listen to the sidechain, or the input itself would cause the
              // ducking. The cutoff route is inverted, so a kick pulls it from near 0.88 towards
              // 0.2, while resonance is not inverted and rises. Its range, 0.2 to 0.5, is centred
              // on the 0.35 set above.
              d.followerInput (1, FollowerInput::sidechain)
                  .route (1, cutoffT, 1.0f, 0.2f, 0.88f, true)
                  .route (1, resonanceT, 0.5f, 0.2f, 0.5f);
          } },
    };
    return designs;
}
} // namespace kolvane::presets

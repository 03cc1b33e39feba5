// The live frame's diffing on its own: no processor, no web view, no display.
#include "editor/LiveFrame.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kolvane;

namespace
{
juce::StringArray partsOf (const juce::var& frame)
{
    juce::StringArray parts;
    if (const auto* object = frame.getDynamicObject())
        for (const auto& property : object->getProperties())
            parts.add (property.name.toString());
    return parts;
}

LiveSnapshot playing()
{
    LiveSnapshot s;
    s.levels = { 0.5f, 0.25f, 0.75f, 0.125f };
    s.bpm = 124.0;
    s.targetValues.fill (0.5f);
    s.playheads = { 3, 3, 0, 7, 15, 2, 9 };
    return s;
}
} // namespace

TEST (LiveFrame, theFirstFrameCarriesEverythingAndAnUnchangedStateSendsNothing)
{
    LiveFrameBuilder frames;
    const auto first = frames.next (playing());
    EXPECT_EQ (partsOf (first).joinIntoString (","), "audioAnalysis,envTargetValues,seqPlayhead,driveSeqPlayhead,envSeqPlayhead,"
                                                     "envSeqPlayhead2,envSeqPlayhead3,freezeSeqPlayhead,resSeqPlayhead");
    EXPECT_EQ (partsOf (first["audioAnalysis"]).joinIntoString (","), "inputL,inputR,outputL,outputR,bpm");
    EXPECT_EQ ((double) first["audioAnalysis"]["outputL"], 0.75);
    EXPECT_EQ ((int) first["driveSeqPlayhead"]["currentStep"], 3);
    EXPECT_EQ ((int) first["resSeqPlayhead"]["step"], 9);

    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE (frames.next (playing()).isVoid()) << "tick " << tick;

    // Changes finer than anything on the page can show are no changes.
    auto noise = playing();
    noise.levels[0] += 0.1f * LiveFrameBuilder::levelResolution;
    noise.targetValues[4] += 0.1f * LiveFrameBuilder::targetResolution;
    EXPECT_TRUE (frames.next (noise).isVoid());

    frames.forget();
    EXPECT_EQ (partsOf (frames.next (playing())).size(), 9) << "forgotten: whole again";
}

TEST (LiveFrame, aFrameHoldsOnlyWhatMovedAndAnAudioAnalysisOnlyItsMovedFields)
{
    struct Case
    {
        const char* what;
        std::function<void (LiveSnapshot&)> change;
        const char* parts;
        const char* analysisFields;
    };
    const Case cases[] = {
        { "one level", [] (LiveSnapshot& s) { s.levels[2] = 0.9f; }, "audioAnalysis", "outputL" },
        { "the tempo", [] (LiveSnapshot& s) { s.bpm = 90.0; }, "audioAnalysis", "bpm" },
        { "a clip", [] (LiveSnapshot& s) { s.driveClipped = true; }, "audioAnalysis", "driveClipping" },
        { "one target value", [] (LiveSnapshot& s) { s.targetValues[8] = 0.1f; }, "envTargetValues", "" },
        { "the filter's playhead", [] (LiveSnapshot& s) { s.playheads[0] = 4; }, "seqPlayhead", "" },
        { "envelope 3's playhead", [] (LiveSnapshot& s) { s.playheads[4] = 0; }, "envSeqPlayhead3", "" },
        { "two playheads and a level", [] (LiveSnapshot& s) { s.playheads[5] = 3; s.playheads[6] = 10; s.levels[0] = 0.0f; },
          "audioAnalysis,freezeSeqPlayhead,resSeqPlayhead", "inputL" },
    };
    for (const auto& c : cases)
    {
        LiveFrameBuilder frames;
        frames.next (playing());
        auto now = playing();
        c.change (now);
        const auto frame = frames.next (now);
        EXPECT_EQ (partsOf (frame).joinIntoString (","), c.parts) << c.what;
        EXPECT_EQ (partsOf (frame["audioAnalysis"]).joinIntoString (","), c.analysisFields) << c.what;
        now.driveClipped = false; // a clip is an event: the next snapshot says whether there was another
        EXPECT_TRUE (frames.next (now).isVoid()) << c.what << ": sent once";
    }
}

TEST (LiveFrame, theFollowerTraceIsSentWhileShownWholeForANewlyShownEnvelopeAndNotWhenStill)
{
    LiveFrameBuilder frames;
    auto now = playing();
    frames.next (now);

    now.scopeInstance = 1;
    for (size_t i = 0; i < now.scopeEnvelope.size(); ++i)
        now.scopeEnvelope[i] = (float) i / 256.0f;
    auto frame = frames.next (now);
    EXPECT_EQ (partsOf (frame).joinIntoString (","), "envFollowScope2");
    ASSERT_EQ (frame["envFollowScope2"]["env"].size(), 128);
    EXPECT_EQ ((double) frame["envFollowScope2"]["env"][127], 127.0 / 256.0);
    EXPECT_EQ (frame["envFollowScope2"]["in"].size(), 128);
    EXPECT_TRUE (frames.next (now).isVoid()) << "a still trace is not sent again";

    now.scopeInput[127] = 0.5f;
    EXPECT_EQ (partsOf (frames.next (now)).joinIntoString (","), "envFollowScope2");

    // The page empties a trace when its panel opens, so another envelope's trace comes whole even
    // when its values are the same, and so does the first one's when its panel opens again.
    now.scopeInstance = 2;
    EXPECT_EQ (partsOf (frames.next (now)).joinIntoString (","), "envFollowScope3");
    now.scopeInstance = -1;
    EXPECT_TRUE (frames.next (now).isVoid()) << "no trace shown, none sent";
    now.scopeInstance = 1;
    EXPECT_EQ (partsOf (frames.next (now)).joinIntoString (","), "envFollowScope2");
}

TEST (LiveFrame, theSoundBehindTheStepsTravelsAsRunsOfChangedColumnsAndTheTriggerOnlyWhileItListens)
{
    LiveFrameBuilder frames;
    auto now = playing();
    // A page that starts afresh has silence everywhere: only the columns with sound travel.
    now.stepScope[StepScope::filter][5] = { -10, 12, -3, 4 };
    now.stepScope[StepScope::filter][9] = { -1, 1, 0, 0 };
    now.stepScope[StepScope::envelope2][63] = { -64, 64, -64, 64 };
    auto first = frames.next (now);
    const auto scope = first["stepScope"];
    EXPECT_EQ (partsOf (scope).joinIntoString (","), "filter,env2");
    EXPECT_EQ ((int) scope["filter"]["at"], 5);
    EXPECT_EQ (scope["filter"]["pre"].size(), 10) << "columns 5 to 9, two values each";
    EXPECT_EQ ((int) scope["filter"]["pre"][1], 12);
    EXPECT_EQ ((int) scope["filter"]["post"][0], -3);
    EXPECT_EQ ((int) scope["env2"]["at"], 63);
    EXPECT_FALSE (first.hasProperty ("triggerState")) << "no trigger listens";

    // Playing on, one column moves: it alone travels, a few times a second, in a frame of a few dozen bytes.
    now.stepScope[StepScope::filter][6] = { -20, 20, -5, 5 };
    for (int tick = 1; tick < LiveFrameBuilder::stepScopeInterval; ++tick)
        EXPECT_TRUE (frames.next (now).isVoid()) << "tick " << tick;
    const auto next = frames.next (now);
    EXPECT_EQ (partsOf (next).joinIntoString (","), "stepScope");
    EXPECT_EQ ((int) next["stepScope"]["filter"]["at"], 6);
    EXPECT_EQ (next["stepScope"]["filter"]["post"].size(), 2);
    EXPECT_LT (juce::JSON::toString (next, true).length(), 100);

    // The trigger's level (to the half dB) and its count, while it listens and when they move.
    now.triggerListens = true;
    now.triggerLevel = 7.3f;
    now.triggerCount = 4;
    const auto listening = frames.next (now);
    EXPECT_EQ ((double) listening["triggerState"]["level"], 7.5);
    EXPECT_EQ ((int) listening["triggerState"]["count"], 4);
    now.triggerLevel = 7.4f;
    EXPECT_TRUE (frames.next (now).isVoid()) << "the same half dB";
    now.triggerCount = 5;
    EXPECT_EQ ((int) frames.next (now)["triggerState"]["count"], 5);
}

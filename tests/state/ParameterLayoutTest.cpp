/*
 * Pins down the parameter list that a freshly built processor presents to its host. The first test
 * walks a table of expected entries beside the processor's own list, checking the traits common to
 * all entries before those of the entry's kind. The other tests cover the label texts behind the
 * choice parameters and the rule that derives ids and names for repeated instances. No audio is
 * processed, so the values seen are the ones the constructor sets up.
 */
#include "engine/KolvaneAudioProcessor.h"
#include "support/ExpectedLayout.h"

#include <gtest/gtest.h>

using namespace kolvane::test;

TEST (ParameterLayout, holdsTheHundredAndTwoParametersInHostOrderWithTheirNamesKindsRangesAndDefaults)
{
    KolvaneAudioProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = expectedLayout();

    ASSERT_EQ (expected.size(), 102u);
    ASSERT_EQ (params.size(), 102);

    for (const auto& [position, e] : expected)
    {
        SCOPED_TRACE ("position " + std::to_string (position) + " " + e.id.toStdString());
        // Positions in the table count from 1 and the processor's list from 0, so position 1 is
        // params[0]. The cast gives null for a parameter without a range, and the assertion after
        // it ends the test before anything is read through that pointer.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[position - 1]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), juce::String());

        // The table's two number fields change meaning with the kind. For a continuous parameter
        // stepOrLabelCount is the range's interval, and for a choice it is the number of labels.
        // The default is a plain value, an on/off level split at 0.5, or a label index.
        switch (e.kind)
        {
            case continuous:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                EXPECT_EQ (f->range.start, 0.0f);
                EXPECT_EQ (f->range.end, 1.0f);
                EXPECT_FLOAT_EQ (f->range.interval, e.stepOrLabelCount);
                EXPECT_EQ (f->range.skew, 1.0f);
                EXPECT_FALSE (f->range.symmetricSkew);
                EXPECT_FLOAT_EQ (f->get(), e.defaultValue);
                break;
            }
            case toggle:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                EXPECT_EQ (b->get(), e.defaultValue > 0.5f);
                break;
            }
            case choice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                EXPECT_EQ (c->choices.size(), (int) e.stepOrLabelCount);
                EXPECT_EQ (c->getIndex(), (int) e.defaultValue);
                break;
            }
        }
    }
}

TEST (ParameterLayout, choiceLabelsReadAsTheHostShowsThem)
{
    KolvaneAudioProcessor processor;
    auto& apvts = processor.parameters;

    // The id must name a choice parameter, because the result of the cast is used at once. The
    // label list is returned by value.
    auto labels = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter (id))->choices; };

    EXPECT_EQ (labels ("timeDivision").joinIntoString (","), "1/1,1/2.,1/2,1/4.,1/2T,1/4,1/8.,1/4T,1/8,1/16.,1/8T,1/16,1/16T,1/32,1/32T");
    EXPECT_EQ (labels ("waveform").joinIntoString (","), "Sine,Triangle,Sawtooth,Ramp,Square,Random,None");
    EXPECT_EQ (labels ("driveWaveform"), labels ("waveform"));
    EXPECT_EQ (labels ("satType").joinIntoString (","), "Saturator,Overdrive,Distortion,Fuzz");
    EXPECT_EQ (labels ("resType").joinIntoString (","), "Modal,String,Sympathetic,Plate,Tube,Bowed");
    EXPECT_EQ (labels ("limiterType").joinIntoString (","), "Soft Clip,Hard Limit");
    EXPECT_EQ (labels ("envSourceMode3").joinIntoString (","), "Sequencer,Follower");

    // A choice is stored as its index: 10 is "1/8T".
    auto* division = apvts.getParameter ("timeDivision");
    // Parameters are set in normalised form: index 10 of 0 to 14 goes in as 10/14, about 0.714,
    // and the raw value read back is the plain index again.
    division->setValueNotifyingHost (division->convertTo0to1 (10.0f));
    EXPECT_EQ (apvts.getRawParameterValue ("timeDivision")->load(), 10.0f);
    EXPECT_EQ (division->getCurrentValueAsText(), "1/8T");

    auto* limiterType = apvts.getParameter ("limiterType");
    EXPECT_EQ (limiterType->getText (limiterType->convertTo0to1 (1.0f), 100), "Hard Limit");
    auto* resType = apvts.getParameter ("resType");
    EXPECT_EQ (resType->getText (resType->convertTo0to1 (2.0f), 100), "Sympathetic");
}

TEST (ParameterLayout, instanceNamingAddsASuffixToIdsAndAPrefixToNamesFromTheSecondInstance)
{
    using kolvane::instanceParameterId;
    using kolvane::instanceParameterName;

    EXPECT_EQ (instanceParameterId ("envSlew", 0), "envSlew");
    // The instance index counts from 0 while the suffix counts from 1, so index 1 gives "2" and
    // index 0 leaves the id bare.
    EXPECT_EQ (instanceParameterId ("envSlew", 1), "envSlew2");
    EXPECT_EQ (instanceParameterId ("envSlew", 2), "envSlew3");
    EXPECT_EQ (instanceParameterName ("Envelope Slew", 0), "Envelope Slew");
    EXPECT_EQ (instanceParameterName ("Envelope Slew", 2), "ENV 3 Envelope Slew");
    EXPECT_EQ (instanceParameterName ("Env -> Filter Cutoff", 1), "ENV 2 Env -> Filter Cutoff");

    KolvaneAudioProcessor processor;
    // Smoothing exists once, without numbered copies, so code that builds ids for the later
    // envelopes must not expect to find it.
    EXPECT_EQ (processor.parameters.getParameter ("envSeqSmoothing2"), nullptr);
    EXPECT_EQ (processor.parameters.getParameter ("envSeqSmoothing3"), nullptr);
    EXPECT_NE (processor.parameters.getParameter ("envSeqSmoothing"), nullptr);
}

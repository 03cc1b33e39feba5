// The per-block pass: clock, snapshot, meters, then per sample the sequencers and the module
// chain in the user's order, the dry/wet mix, and after the loop the limiter and output meters.
#include "engine/KolvaneAudioProcessor.h"
#include "engine/TempoClock.h"
#include "dsp/Filter.h"
#include "dsp/Finite.h"
#include "dsp/Freeze.h"
#include "dsp/Limiter.h"
#include "dsp/Resonator.h"
#include "dsp/Saturation.h"
#include "modulation/EnvelopeBlock.h"
#include "modulation/MergeGroup.h"
#include "modulation/ModulationTargets.h"
#include "modulation/Waveforms.h"

#include <algorithm>

using namespace kolvane;

namespace
{
float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    if (numSamples <= 0 || buffer.hasBeenCleared())
        return 0.0f;
    return buffer.getMagnitude (channel, 0, numSamples);
}

bool isOn (const std::atomic<float>* raw) noexcept { return raw->load (std::memory_order_relaxed) > 0.5f; }

/** A new held value for a "Random" shape, -1 <= r < 1. */
float drawHeldRandom (juce::Random& generator) noexcept { return 2.0f * generator.nextFloat() - 1.0f; }

/** Step waveforms 0..4 are shapes; anything else on a step behaves as "Random". */
bool isRandomStep (int waveform) noexcept { return waveform < sine || waveform > square; }

template <typename T>
T stepAt (const StepRow<T>& row, int step) noexcept
{
    return row[(size_t) std::clamp (step, 0, maxSteps - 1)].load (std::memory_order_relaxed);
}

/** One sequencer's block-local copy of its length and current step. */
struct SequencerCursor
{
    int length = maxSteps;
    int step = 0;

    void load (const std::atomic<int>& storedLength, const std::atomic<int>& storedStep) noexcept
    {
        length = std::clamp (storedLength.load (std::memory_order_relaxed), 1, maxSteps);
        step = std::clamp (storedStep.load (std::memory_order_relaxed), 0, length - 1);
    }

    /** Moves the phase on by one sample; on reaching a whole step, moves to the next step and
        publishes it. Returns true on a step change. */
    template <typename Phase>
    bool advance (Phase& phase, double increment, std::atomic<int>& published) noexcept
    {
        phase += (Phase) increment;
        if (phase < (Phase) 1)
            return false;
        phase -= (Phase) 1;
        step = (step + 1) % length;
        published.store (step, std::memory_order_relaxed);
        return true;
    }
};
} // namespace

void KolvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto& p = blockParams;

    // Clock: tempo and play state once per block.
    bool isPlaying = false;
    if (auto* hostPlayHead = getPlayHead())
    {
        if (const auto position = hostPlayHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm.hasValue() && isUsableHostTempo (*bpm))
                hostTempo.store (*bpm);
            isPlaying = position->getIsPlaying();
        }
    }
    if (isPlaying != lastPlayState)
        resetOnPlayStateChange();
    lastPlayState = isPlaying;

    const double increment = stepIncrement (roundChoice (p.timeDivision->load(), numDivisions - 1), hostTempo.load(),
                                            currentSampleRate);
    const int lfoWaveform = roundChoice (p.waveform->load(), none);
    const int globalSatType = roundChoice (p.satType->load(), fuzz);
    const int driveLfoWaveform = roundChoice (p.driveWaveform->load(), none);
    const bool clipOn = isOn (p.driveClipActive);

    // Every smoother aims at its parameter, except those a smoothing sequencer aims at its step value
    // below: aiming one at the parameter first would restart its glide at every block, so the glide
    // would take longer the smaller the host's blocks are.
    const bool filterStepsGlide = isOn (p.seqActive) && isOn (p.seqSmoothing);
    const bool driveStepsGlide = isOn (p.driveSeqActive) && isOn (p.driveSeqSmoothing);
    for (const auto& entry : smoothedParameters)
    {
        const auto* smoother = entry.smoother;
        const bool aimedBySteps = (filterStepsGlide && (smoother == &smoothers.filterCutoff || smoother == &smoothers.filterResonance))
                               || (driveStepsGlide && smoother == &smoothers.driveAmount);
        if (! aimedBySteps)
            entry.smoother->setTargetValue (entry.target());
    }

    // A host that hands over NaN or infinite samples gets them treated as silence, so they can
    // neither reach the follower nor settle in any module's memory.
    for (int ch = 0; ch < numChannels; ++ch)
        if (! allFinite (buffer.getReadPointer (ch), numSamples))
            silenceNonFinite (buffer.getWritePointer (ch), numSamples);

    float inputLeft = 0.0f, inputRight = 0.0f;
    if (numChannels > 0)
    {
        inputLeft = channelPeak (buffer, 0, numSamples);
        inputRight = numChannels > 1 ? channelPeak (buffer, 1, numSamples) : inputLeft;
        inputPeakLeft.store (inputLeft);
        inputPeakRight.store (inputRight);
    }

    // Envelopes, once per block each, in order; their controller messages go out at offset 0.
    EnvelopeBlockContext envelopeBlock;
    envelopeBlock.numSamples = numSamples;
    envelopeBlock.stepIncrement = increment;
    envelopeBlock.isPlaying = isPlaying;
    envelopeBlock.inputPeak = std::max (inputLeft, inputRight);
    envelopeBlock.sampleRate = currentSampleRate;
    envelopeBlock.tempo = hostTempo.load();
    envelopeBlock.random = &envelopeRandomGenerator;
    for (auto& env : envelopes)
    {
        const int value = runEnvelopeBlock (env, envelopeBlock);
        if (value >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, env.ccNumber.load() & 0x7f, value & 0x7f), 0);
    }

    auto& modulation = modulationTable;
    modulation.build (envelopes);
    for (size_t k = 0; k < targetValues.size(); ++k)
        targetValues[k].store (modulation.apply ((int) k, targetBase[k]->load (std::memory_order_relaxed)),
                               std::memory_order_relaxed);

    const bool seqOn = isOn (p.seqActive);
    const bool driveSeqOn = isOn (p.driveSeqActive);
    const bool seqSmoothingOn = isOn (p.seqSmoothing);
    const bool driveSmoothingOn = isOn (p.driveSeqSmoothing);
    const bool filterOn = isOn (p.filterEnabled);
    const bool satOn = isOn (p.satEnabled);

    const bool freezeSeqOn = isOn (p.freezeSeqActive);
    const bool freezeSmoothingOn = isOn (p.freezeSeqSmoothing);
    const bool grainSyncOn = isOn (p.freezeGrainSyncMode);
    const int freezeDivision = roundChoice (p.freezeTimeDivision->load(), numDivisions - 1);
    const bool freezeGlobalOn = isOn (p.freezeGlobalActive);
    const bool freezeGlobalReverseOn = isOn (p.freezeGlobalReverse);
    const float globalFreezeWet = modulation.apply (5, p.freezeGlobalWet->load (std::memory_order_relaxed));
    const bool resGlobalOn = isOn (p.resGlobalActive);
    const bool resSeqOn = isOn (p.resSeqActive);
    const int globalResType = roundChoice (p.resType->load(), numResonatorModels - 1);

    // Freeze: the grain length in force, and the global mode's reasons to take a new grain.
    const int syncGrainLength = freezeSyncLength (divisionWholeNotes[(size_t) freezeDivision], hostTempo.load(),
                                                  currentSampleRate, freeze.ringLength);
    auto grainLengthInForce = [&]
    {
        return grainSyncOn ? syncGrainLength
                           : freezeFreeLength (freezeGrainLengthMs.load (std::memory_order_relaxed), currentSampleRate,
                                               freeze.ringLength);
    };
    if (freezeGlobalOn && ! freeze.lastGlobalSwitch)
        freeze.release();
    freeze.lastGlobalSwitch = freezeGlobalOn;
    if (freezeGlobalOn && freeze.captured && grainLengthInForce() != freeze.grainLength)
        freeze.release();

    std::array<int, numModules> order {};
    for (size_t slot = 0; slot < order.size(); ++slot)
        order[slot] = std::clamp (tabOrder[slot].load (std::memory_order_relaxed), 0, numModules - 1);

    // Sequencers: block-local cursors and the groups of their current steps.
    SequencerCursor filterSeq, driveSeq;
    filterSeq.load (filterLength, filterCurrentStep);
    driveSeq.load (driveLength, driveCurrentStep);
    // While the drive follows the filter it plays the filter's step number, beyond its own length if
    // need be. Holding that number to the drive's length here would make every block start with a
    // step change: a new "Random" draw and a restarted glide at every block instead of every step.
    if (seqOn && driveSeqOn)
        driveSeq.step = std::clamp (driveCurrentStep.load (std::memory_order_relaxed), 0, maxSteps - 1);

    MergeGroup cutoffGroup = mergeGroupOf (filterSeq.step, filterSeq.length, cutoffMerge);
    MergeGroup resonanceGroup = mergeGroupOf (filterSeq.step, filterSeq.length, resonanceMerge);
    if (seqOn && seqSmoothingOn)
    {
        smoothers.filterCutoff.setTargetValue (stepAt (cutoffSteps, cutoffGroup.leader));
        smoothers.filterResonance.setTargetValue (stepAt (resonanceSteps, resonanceGroup.leader));
    }

    MergeGroup driveGroup = mergeGroupOf (driveSeq.step, driveSeq.length, driveMerge);
    if (driveSeqOn && driveSmoothingOn)
        smoothers.driveAmount.setTargetValue (stepAt (driveSteps, driveGroup.leader));

    SequencerCursor freezeSeq, resSeq;
    freezeSeq.load (freezeLength, freezeCurrentStep);
    resSeq.load (resLength, resCurrentStep);
    int freezeLeader = mergeGroupOf (freezeSeq.step, freezeSeq.length, freezeMerge).leader;
    if (freezeSeqOn && freezeSmoothingOn)
        smoothers.freezeWet.setTargetValue (stepAt (freezeWetSteps, freezeLeader));
    int resLeader = mergeGroupOf (resSeq.step, resSeq.length, resMerge).leader;

    if (numChannels == 0)
        return;

    const bool resonatorActive = resGlobalOn || resSeqOn;
    const bool freezeActive = (freezeSeqOn || freezeGlobalOn) && freeze.ringLength > 0;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool stereo = right != nullptr;
    const float sampleRate = (float) currentSampleRate;

    auto onDriveStepChange = [&]
    {
        driveGroup = mergeGroupOf (driveSeq.step, driveSeq.length, driveMerge);
        if (driveSeq.step == driveGroup.leader && isRandomStep (stepAt (driveWaveforms, driveGroup.leader)))
            driveHeldRandom = drawHeldRandom (driveRandomGenerator);
        if (driveSmoothingOn)
            smoothers.driveAmount.setTargetValue (stepAt (driveSteps, driveGroup.leader));
    };

    for (int i = 0; i < numSamples; ++i)
    {
        // Filter modulation source: the free LFO or the filter sequencer.
        float cutoff, resonance, cutoffShape, resonanceShape = 0.0f, cutoffGroupPosition = 0.0f;
        if (! seqOn)
        {
            lfoPhase += increment;
            if (lfoPhase >= 1.0)
            {
                lfoPhase -= 1.0;
                if (lfoWaveform == randomHold)
                    cutoffHeldRandom = drawHeldRandom (filterRandomGenerator);
                if (! driveSeqOn && driveLfoWaveform == randomHold)
                    driveHeldRandom = drawHeldRandom (driveRandomGenerator);
            }
            cutoff = smoothers.filterCutoff.getNextValue();
            resonance = smoothers.filterResonance.getNextValue();
            cutoffShape = waveShape (lfoWaveform, (float) lfoPhase, cutoffHeldRandom);
        }
        else
        {
            if (isPlaying)
            {
                if (filterSeq.advance (filterSeqPhase, increment, filterCurrentStep))
                {
                    cutoffGroup = mergeGroupOf (filterSeq.step, filterSeq.length, cutoffMerge);
                    resonanceGroup = mergeGroupOf (filterSeq.step, filterSeq.length, resonanceMerge);
                    if (seqSmoothingOn)
                    {
                        smoothers.filterCutoff.setTargetValue (stepAt (cutoffSteps, cutoffGroup.leader));
                        smoothers.filterResonance.setTargetValue (stepAt (resonanceSteps, resonanceGroup.leader));
                    }
                    if (filterSeq.step == cutoffGroup.leader)
                    {
                        if (isRandomStep (stepAt (cutoffWaveforms, cutoffGroup.leader)))
                            cutoffHeldRandom = drawHeldRandom (filterRandomGenerator);
                        if (! driveSeqOn && driveLfoWaveform == randomHold)
                            driveHeldRandom = drawHeldRandom (driveRandomGenerator);
                    }
                    if (filterSeq.step == resonanceGroup.leader && isRandomStep (stepAt (resonanceWaveforms, resonanceGroup.leader)))
                        resonanceHeldRandom = drawHeldRandom (filterRandomGenerator);
                }
            }

            const float smoothedCutoff = smoothers.filterCutoff.getNextValue();
            const float smoothedResonance = smoothers.filterResonance.getNextValue();
            cutoff = seqSmoothingOn ? smoothedCutoff : stepAt (cutoffSteps, cutoffGroup.leader);
            resonance = seqSmoothingOn ? smoothedResonance : stepAt (resonanceSteps, resonanceGroup.leader);
            cutoffGroupPosition = cutoffGroup.position (filterSeq.step, filterSeqPhase);
            cutoffShape = waveShape (stepAt (cutoffWaveforms, cutoffGroup.leader), cutoffGroupPosition, cutoffHeldRandom);
            resonanceShape = waveShape (stepAt (resonanceWaveforms, resonanceGroup.leader),
                                        resonanceGroup.position (filterSeq.step, filterSeqPhase), resonanceHeldRandom);
        }

        // Drive modulation: its own clock, or the filter's when both sequencers run.
        if (driveSeqOn)
        {
            if (! seqOn)
            {
                if (isPlaying && driveSeq.advance (driveSeqPhase, increment, driveCurrentStep))
                    onDriveStepChange();
            }
            else
            {
                driveSeqPhase = filterSeqPhase;
                if (filterSeq.step != driveSeq.step)
                {
                    // The drive plays the filter's step number itself, beyond its own length if need be.
                    driveSeq.step = filterSeq.step;
                    driveCurrentStep.store (driveSeq.step);
                    onDriveStepChange();
                }
            }
        }

        float driveShape;
        float drive;
        const float smoothedDrive = smoothers.driveAmount.getNextValue();
        if (driveSeqOn)
        {
            driveShape = waveShape (stepAt (driveWaveforms, driveGroup.leader),
                                    driveGroup.position (driveSeq.step, driveSeqPhase), driveHeldRandom);
            drive = driveSmoothingOn ? smoothedDrive : stepAt (driveSteps, driveGroup.leader);
        }
        else
        {
            driveShape = waveShape (driveLfoWaveform, seqOn ? cutoffGroupPosition : (float) lfoPhase, driveHeldRandom);
            drive = smoothedDrive;
        }
        if (! (driveLfoWaveform == none && ! (seqOn && driveSeqOn)))
            drive *= (driveShape + 1.0f) * 0.5f;
        drive = modulation.apply (3, drive);

        const float outputGain = outputGainMemo (saturationOutputGain, smoothers.driveOutputLevel.getNextValue());
        const float mix = smoothers.mix.getNextValue();

        cutoff = modulation.apply (0, cutoff);
        resonance = modulation.apply (1, resonance);
        const float cutoffHz = cutoffMemo (filterCutoffHz, cutoff, cutoffShape, modulation.largestDepth[0], sampleRate);
        const float q = seqOn ? sequencedQMemo (sequencedFilterQ, resonance, resonanceShape, modulation.largestDepth[1])
                              : freeQMemo (filterQ, resonance);
        if (filterTuning.update (cutoffHz, q))
        {
            filterLeft.setLowPass (cutoffHz, q, sampleRate);
            filterRight.copyCoefficientsFrom (filterLeft); // both channels always share one response
        }

        const float filterMixValue = modulation.apply (2, smoothers.filterMix.getNextValue());
        const float satMixValue = modulation.apply (4, smoothers.satMix.getNextValue());

        SaturationSettings saturation;
        saturation.drive = drive;
        saturation.type = driveSeqOn ? std::clamp (stepAt (driveSatTypes, driveGroup.leader), 0, 3) : globalSatType;
        saturation.mix = satMixValue;
        saturation.outputGain = outputGain;
        saturation.enabled = satOn;
        saturation.clip = clipOn;
        if (saturationTuning.update (saturation.type, drive))
            saturationShape = saturationCurve (saturation.type, drive);

        // Resonator settings: the leading step of its sequencer, or the parameters.
        const float resPitchValue = smoothers.resPitch.getNextValue();
        const float resStructureValue = smoothers.resStructure.getNextValue();
        const float resBrightnessValue = smoothers.resBrightness.getNextValue();
        const float resMixValue = smoothers.resMix.getNextValue();
        int resModel = globalResType;
        float resHz = 0.0f, resStructure = resStructureValue, resBrightness = resBrightnessValue, resMixAmount = resMixValue;
        if (resonatorActive)
        {
            int semitones = 0;
            if (resSeqOn && (seqOn || isPlaying))
            {
                // With the filter sequencer on, the resonator counts the filter's steps; otherwise it keeps its own clock.
                if (seqOn)
                {
                    resSeqPhase = (float) filterSeqPhase;
                    const int step = filterSeq.step % resSeq.length;
                    if (step != resSeq.step)
                    {
                        resSeq.step = step;
                        resCurrentStep.store (step, std::memory_order_relaxed);
                        resLeader = mergeGroupOf (resSeq.step, resSeq.length, resMerge).leader;
                    }
                }
                else if (resSeq.advance (resSeqPhase, increment, resCurrentStep))
                {
                    resLeader = mergeGroupOf (resSeq.step, resSeq.length, resMerge).leader;
                }

                semitones = stepAt (resPitchSteps, resLeader);
                resModel = std::clamp (stepAt (resTypeSteps, resLeader), 0, numResonatorModels - 1);
                resMixAmount = std::clamp (stepAt (resMixSteps, resLeader), 0.0f, 1.0f);
                resStructure = stepAt (resStructureSteps, resLeader);
                resBrightness = stepAt (resBrightnessSteps, resLeader);
            }
            resonator.noteModel (resModel);
            resStructure = modulation.apply (7, resStructure);
            resBrightness = modulation.apply (8, resBrightness);
            resMixAmount = modulation.apply (6, resMixAmount);
            resHz = resonator.pitch ([] (float pitch, float n) { return resonatorPitchHz (pitch, (int) n); }, resPitchValue, (float) semitones);
        }

        // Freeze wet and direction: the leading step of its sequencer, or the global settings.
        float freezeWet = 0.0f;
        bool freezeReversed = false;
        bool freezeMayPlay = false;
        if (freezeActive)
        {
            if (freezeSeqOn)
            {
                if (! isPlaying)
                {
                    freeze.release();
                }
                else
                {
                    if (freezeSeq.advance (freezeSeqPhase, increment, freezeCurrentStep))
                    {
                        // Every step boundary ends the grain, inside a merged group as well.
                        freezeLeader = mergeGroupOf (freezeSeq.step, freezeSeq.length, freezeMerge).leader;
                        freeze.captured = false;
                        if (freezeSmoothingOn)
                            smoothers.freezeWet.setTargetValue (stepAt (freezeWetSteps, freezeLeader));
                    }
                    const float smoothedWet = smoothers.freezeWet.getNextValue();
                    freezeWet = modulation.apply (5, freezeSmoothingOn ? smoothedWet : stepAt (freezeWetSteps, freezeLeader));
                    freezeReversed = stepAt (freezeReverse, freezeLeader);
                    freezeMayPlay = true;
                }
            }
            else
            {
                freezeWet = globalFreezeWet;
                freezeReversed = freezeGlobalReverseOn;
                freezeMayPlay = true;
            }
        }

        const float dryLeft = left[i];
        const float dryRight = stereo ? right[i] : dryLeft;
        float wetLeft = dryLeft;
        float wetRight = dryRight;

        for (const int kind : order)
        {
            switch (kind)
            {
                case moduleFilter:
                    processFilterSlot (wetLeft, wetRight, stereo, filterLeft, filterRight, filterOn, filterMixValue);
                    break;
                case moduleSaturation:
                    if (processSaturationSlot (wetLeft, wetRight, stereo, saturation, saturationShape))
                        driveClipping.store (true, std::memory_order_relaxed);
                    break;
                case moduleResonator:
                    if (resonatorActive)
                    {
                        const auto [outLeft, outRight] = resonateSample (resonator, resModel, wetLeft, wetRight, resHz,
                                                                         resStructure, resBrightness);
                        wetLeft += resMixAmount * (outLeft - wetLeft);
                        wetRight += resMixAmount * (outRight - wetRight);
                    }
                    break;
                case moduleFreeze:
                default:
                    if (freezeActive)
                    {
                        freeze.record (wetLeft, wetRight);
                        if (freezeMayPlay && freezeWet > freezeWetThreshold)
                        {
                            if (! freeze.captured)
                                freeze.capture (grainLengthInForce());
                            freeze.play (wetLeft, wetRight, freezeWet, freezeReversed);
                        }
                        freeze.advanceWriteIndex();
                    }
                    break;
            }
        }

        left[i] = dryLeft + (wetLeft - dryLeft) * mix;
        if (stereo)
            right[i] = dryRight + (wetRight - dryRight) * mix;
    }

    if (isOn (p.limiterEnabled))
    {
        const int law = roundChoice (p.limiterType->load(), hardLimit);
        for (int i = 0; i < numSamples; ++i)
        {
            const float gain = limiterGainMemo (limiterDriveGain, smoothers.limiterDrive.getNextValue());
            const float ceiling = limiterCeiling (smoothers.limiterCeiling.getNextValue());
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* samples = buffer.getWritePointer (ch);
                samples[i] = limitSample (law, samples[i], gain, ceiling);
            }
        }
    }

    // The last line of defence: whatever put a NaN or an infinity into a module (a fault of ours, a
    // host's garbage), this block goes out silent, every module starts afresh, and the next block
    // plays normally. A NaN must never reach the speakers, nor stay in a memory for good.
    bool finite = moduleStateIsFinite();
    for (int ch = 0; ch < numChannels; ++ch)
        finite = allFinite (buffer.getReadPointer (ch), numSamples) && finite;
    if (! finite)
    {
        buffer.clear();
        recoverFromNonFiniteState();
    }

    const float outLeft = channelPeak (buffer, 0, numSamples);
    outputPeakLeft.store (outLeft);
    outputPeakRight.store (numChannels > 1 ? channelPeak (buffer, 1, numSamples) : outLeft);
}

#include "modulation/ModuleSequencers.h"

namespace kolvane
{
namespace
{
bool isRandomHold (int waveform) noexcept { return waveform == static_cast<int> (Waveform::randomHold); }

/** The drive LFO's "Random" shape draws on the filter's clock, while the drive has no steps of its own. */
void drawDriveLfoRandom (const SequencerBlock& block, DriveSequencer& drive) noexcept
{
    if (! block.driveSteps && isRandomHold (block.driveLfoWaveform))
        drive.lane.heldRandom = drawHeldRandom (drive.random);
}

void onDriveStepChange (const SequencerBlock& block, DriveSequencer& drive, LinearSmoother& driveGlide) noexcept
{
    drive.lane.locate (drive.clock.step, drive.clock.length);
    drive.lane.drawIfRandomStart (drive.clock.step, drive.random);
    if (block.driveGlide)
        driveGlide.setTargetValue (drive.lane.value());
}
} // namespace

void beginSequencerBlock (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                          FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                          LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept
{
    filter.clock.beginBlock();
    drive.clock.beginBlock();
    if (block.filterSteps && block.driveSteps)
        drive.clock.keepStoredStep();

    filter.cutoff.locate (filter.clock.step, filter.clock.length);
    filter.resonance.locate (filter.clock.step, filter.clock.length);
    if (block.filterSteps && block.filterGlide)
    {
        cutoffGlide.setTargetValue (filter.cutoff.value());
        resonanceGlide.setTargetValue (filter.resonance.value());
    }

    drive.lane.locate (drive.clock.step, drive.clock.length);
    if (block.driveSteps && block.driveGlide)
        driveGlide.setTargetValue (drive.lane.value());

    freeze.clock.beginBlock();
    resonator.clock.beginBlock();
    freeze.lane.locate (freeze.clock.step, freeze.clock.length);
    if (block.freezeSteps && block.freezeGlide)
        freezeGlide.setTargetValue (freeze.lane.value());
    resonator.locate();
}

FilterSample stepFilter (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide) noexcept
{
    FilterSample out;
    if (! block.filterSteps)
    {
        filter.lfoPhase += block.increment;
        if (filter.lfoPhase >= 1.0)
        {
            filter.lfoPhase -= 1.0;
            if (isRandomHold (block.lfoWaveform))
                filter.cutoff.heldRandom = drawHeldRandom (filter.random);
            drawDriveLfoRandom (block, drive);
        }
        out.cutoff = cutoffGlide.getNextValue();
        out.resonance = resonanceGlide.getNextValue();
        if (block.filterHeard)
            out.cutoffShape = waveShape (block.lfoWaveform, (float) filter.lfoPhase, filter.cutoff.heldRandom);
        return out;
    }

    auto& clock = filter.clock;
    if (block.playing && clock.advance (block.increment))
    {
        filter.cutoff.locate (clock.step, clock.length);
        filter.resonance.locate (clock.step, clock.length);
        if (block.filterGlide)
        {
            cutoffGlide.setTargetValue (filter.cutoff.value());
            resonanceGlide.setTargetValue (filter.resonance.value());
        }
        if (filter.cutoff.startsGroup (clock.step))
        {
            filter.cutoff.drawIfRandomStart (clock.step, filter.random);
            drawDriveLfoRandom (block, drive);
        }
        filter.resonance.drawIfRandomStart (clock.step, filter.random);
    }

    const float smoothedCutoff = cutoffGlide.getNextValue();
    const float smoothedResonance = resonanceGlide.getNextValue();
    out.cutoff = block.filterGlide ? smoothedCutoff : filter.cutoff.value();
    out.resonance = block.filterGlide ? smoothedResonance : filter.resonance.value();
    out.groupPosition = filter.cutoff.position (clock.step, clock.phase);
    if (block.filterHeard)
    {
        out.cutoffShape = waveShape (filter.cutoff.waveform(), out.groupPosition, filter.cutoff.heldRandom);
        out.resonanceShape = filter.resonance.shape (clock.step, clock.phase);
    }
    return out;
}

float stepDrive (const SequencerBlock& block, const FilterSequencer& filter, const FilterSample& filterSample,
                 DriveSequencer& drive, LinearSmoother& driveAmount) noexcept
{
    if (block.driveSteps)
    {
        const bool stepChanged = block.filterSteps ? followStep (drive.clock, filter.clock)
                                                   : block.playing && drive.clock.advance (block.increment);
        if (stepChanged)
            onDriveStepChange (block, drive, driveAmount);
    }

    const float smoothed = driveAmount.getNextValue();
    if (! block.driveHeard)
        return smoothed;
    float amount, shape;
    if (block.driveSteps)
    {
        shape = drive.lane.shape (drive.clock.step, drive.clock.phase);
        amount = block.driveGlide ? smoothed : drive.lane.value();
    }
    else
    {
        const float position = block.filterSteps ? filterSample.groupPosition : (float) filter.lfoPhase;
        shape = waveShape (block.driveLfoWaveform, position, drive.lane.heldRandom);
        amount = smoothed;
    }

    // With the LFO set to "None" and no steps of its own to follow, the drive is the plain amount.
    const bool shaped = block.driveLfoWaveform != static_cast<int> (Waveform::none) || (block.filterSteps && block.driveSteps);
    if (shaped)
        amount *= (shape + 1.0f) * 0.5f;
    return amount;
}

void stepResonator (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator) noexcept
{
    const bool stepChanged = block.filterSteps ? countStepsOf (resonator.clock, filter.clock)
                                               : resonator.clock.advance (block.increment);
    if (stepChanged)
        resonator.locate();
}

bool stepFreeze (const SequencerBlock& block, FreezeSequencer& freeze, LinearSmoother& freezeGlide) noexcept
{
    if (! freeze.clock.advance (block.increment))
        return false;
    freeze.lane.locate (freeze.clock.step, freeze.clock.length);
    if (block.freezeGlide)
        freezeGlide.setTargetValue (freeze.lane.value());
    return true;
}
} // namespace kolvane

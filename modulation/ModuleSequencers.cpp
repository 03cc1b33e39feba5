#include "modulation/ModuleSequencers.h"

#include <cmath>

namespace kolvane
{
void beginSequencerBlock (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                          FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                          LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept
{
    // A sequencer that does not run reads nothing of its clock or groups this block, so only the
    // running ones take theirs.
    if (block.filterSteps)
    {
        filter.clock.beginBlock();
        filter.cutoff.locate (filter.clock.step, filter.clock.length);
        filter.resonance.locate (filter.clock.step, filter.clock.length);
        if (block.filterGlide)
        {
            cutoffGlide.setTargetValue (filter.cutoff.value());
            resonanceGlide.setTargetValue (filter.resonance.value());
        }
    }

    if (block.driveSteps)
    {
        drive.clock.beginBlock();
        if (block.filterSteps)
            drive.clock.keepStoredStep();
        drive.lane.locate (drive.clock.step, drive.clock.length);
        if (block.driveGlide)
            driveGlide.setTargetValue (drive.lane.value());
    }

    if (block.freezeSteps)
    {
        freeze.clock.beginBlock();
        freeze.lane.locate (freeze.clock.step, freeze.clock.length);
        if (block.freezeGlide)
            freezeGlide.setTargetValue (freeze.lane.value());
    }

    if (block.resonatorSteps)
    {
        resonator.clock.beginBlock();
        resonator.locate();
    }
}

namespace
{
/** The groups each running sequencer stands in take their probability draws; those that play with a
    "Random" shape draw it when `drawShapes`. Glides aim at what plays now. */
void enterGroups (const SequencerBlock& block, bool drawShapes, FilterSequencer& filter, DriveSequencer& drive,
                  FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                  LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept
{
    if (block.filterSteps)
    {
        const auto& clock = filter.clock;
        for (auto* lane : { &filter.cutoff, &filter.resonance })
        {
            lane->enterAt (clock.step, clock.length, clock.phase, block.chance);
            if (drawShapes)
                lane->drawIfRandom (filter.random);
        }
        if (drawShapes)
            detail::drawDriveLfoRandom (block, drive);
        if (block.filterGlide)
        {
            cutoffGlide.setTargetValue (filter.cutoff.value());
            resonanceGlide.setTargetValue (filter.resonance.value());
        }
    }

    if (block.driveSteps)
    {
        auto& lane = drive.lane;
        lane.enterAt (drive.clock.step, drive.clock.length, drive.clock.phase, block.chance);
        if (drawShapes)
            lane.drawIfRandom (drive.random);
        if (block.driveGlide)
            driveGlide.setTargetValue (lane.value());
    }

    if (block.freezeSteps)
    {
        auto& lane = freeze.lane;
        lane.enterAt (freeze.clock.step, freeze.clock.length, freeze.clock.phase, block.chance);
        if (block.freezeGlide)
            freezeGlide.setTargetValue (lane.value());
    }

    if (block.resonatorSteps)
    {
        resonator.locate();
        resonator.enter (block.chance, true);
    }
}
} // namespace

void enterCurrentGroups (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                         LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept
{
    enterGroups (block, false, filter, drive, freeze, resonator, cutoffGlide, resonanceGlide, driveGlide, freezeGlide);
}

bool placeSequencers (const SequencerBlock& block, double songSteps, bool lfo, FilterSequencer& filter,
                      DriveSequencer& drive, FreezeSequencer& freeze, ResonatorSequencer& resonator,
                      LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide, LinearSmoother& driveGlide,
                      LinearSmoother& freezeGlide) noexcept
{
    if (! block.filterSteps && lfo)
    {
        filter.lfoPhase = songSteps - std::floor (songSteps);
        if (detail::isRandomHold (block.lfoWaveform))
            filter.cutoff.heldRandom = drawHeldRandom (filter.random);
        detail::drawDriveLfoRandom (block, drive);
    }
    if (! block.playing)
        return false;

    // The followers of the filter's clock take its new step the way they always do; the others count
    // the song's steps round their own lengths.
    if (block.filterSteps)
    {
        filter.clock.placeAt (songSteps);
        if (block.driveSteps)
        {
            drive.clock.phase = filter.clock.phase;
            drive.clock.moveTo (filter.clock.step);
        }
        if (block.resonatorSteps)
        {
            resonator.clock.phase = (float) filter.clock.phase;
            resonator.clock.moveTo (filter.clock.step % resonator.clock.length);
        }
    }
    else
    {
        if (block.driveSteps)
            drive.clock.placeAt (songSteps);
        if (block.resonatorSteps)
            resonator.clock.placeAt (songSteps);
    }
    if (block.freezeSteps)
        freeze.clock.placeAt (songSteps);

    enterGroups (block, true, filter, drive, freeze, resonator, cutoffGlide, resonanceGlide, driveGlide, freezeGlide);
    return block.freezeSteps;
}
} // namespace kolvane

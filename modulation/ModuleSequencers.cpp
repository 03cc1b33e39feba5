#include "modulation/ModuleSequencers.h"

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
} // namespace kolvane

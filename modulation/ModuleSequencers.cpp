/*
 * Carries the filter, drive, freeze and resonator sequencers through a block wherever no
 * single-sample stepping is needed: at its start, at a jump of the song position and over
 * stretches in which no step changes. Clocks are set first, then the lanes find their groups and
 * take their draws, and glides aim last, as each stage reads the one before. For a stretch,
 * quietStretch counts the samples and writes their phases into QuietPhases without moving
 * anything; the fill and pass functions then write the values and store the last phase in the
 * clocks. The filter goes first, since the drive reads its group positions and the resonator its
 * clock's phase.
 */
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
        // The clock comes before the lanes: both lanes look up their merged groups from the step
        // and length it holds after beginBlock.
        filter.clock.beginBlock (block.swing);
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
        drive.clock.beginBlock (block.swing);
        // Must come before locate, which looks up the group of the step kept here. With the filter
        // on step 12 and a drive length of 8, a step held to that length would differ from the
        // filter's at every block start, and quietStretch would return 0 there.
        if (block.filterSteps)
            drive.clock.keepStoredStep();
        drive.lane.locate (drive.clock.step, drive.clock.length);
        if (block.driveGlide)
            driveGlide.setTargetValue (drive.lane.value());
    }

    if (block.freezeSteps)
    {
        freeze.clock.beginBlock (block.swing);
        freeze.lane.locate (freeze.clock.step, freeze.clock.length);
        if (block.freezeGlide)
            freezeGlide.setTargetValue (freeze.lane.value());
    }

    if (block.resonatorSteps)
    {
        resonator.clock.beginBlock (block.swing);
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
        // Cutoff goes before resonance in each draw. Both lanes share the same two random sources,
        // so swapping them would change which lane gets which number.
        for (auto* lane : { &filter.cutoff, &filter.resonance })
        {
            lane->enterAt (clock.step, clock.length, clock.position(), block.chance);
            if (drawShapes)
                lane->drawIfRandom (filter.random);
        }
        // Sits with the filter because the drive's LFO runs on the filter's clock; it does nothing
        // while the drive has steps of its own.
        if (drawShapes)
            detail::drawDriveLfoRandom (block, drive);
        if (block.filterGlide)
        {
            // Aimed after enterAt, because the probability draw decides which group's value plays.
            cutoffGlide.setTargetValue (filter.cutoff.value());
            resonanceGlide.setTargetValue (filter.resonance.value());
        }
    }

    if (block.driveSteps)
    {
        auto& lane = drive.lane;
        lane.enterAt (drive.clock.step, drive.clock.length, drive.clock.position(), block.chance);
        if (drawShapes)
            lane.drawIfRandom (drive.random);
        if (block.driveGlide)
            driveGlide.setTargetValue (lane.value());
    }

    if (block.freezeSteps)
    {
        // The freeze has no shape to draw, so drawShapes makes no difference here.
        auto& lane = freeze.lane;
        lane.enterAt (freeze.clock.step, freeze.clock.length, freeze.clock.position(), block.chance);
        if (block.freezeGlide)
            freezeGlide.setTargetValue (lane.value());
    }

    if (block.resonatorSteps)
    {
        // locate has to run first: enter reads groupLeader, and falls back on the leaderBefore
        // saved there. If settings from step 2 play and the group led by step 5 is not to play,
        // locate sets leader to 5 and enter puts it back to 2. The true lets the draw happen in
        // the middle of a group too.
        resonator.locate();
        resonator.enter (block.chance, true);
    }
}
} // namespace

void enterCurrentGroups (const SequencerBlock& block, FilterSequencer& filter, DriveSequencer& drive,
                         FreezeSequencer& freeze, ResonatorSequencer& resonator, LinearSmoother& cutoffGlide,
                         LinearSmoother& resonanceGlide, LinearSmoother& driveGlide, LinearSmoother& freezeGlide) noexcept
{
    // With false, held "Random" values stay as they are and just the probabilities are drawn.
    enterGroups (block, false, filter, drive, freeze, resonator, cutoffGlide, resonanceGlide, driveGlide, freezeGlide);
}

bool placeSequencers (const SequencerBlock& block, double songSteps, bool lfo, FilterSequencer& filter,
                      DriveSequencer& drive, FreezeSequencer& freeze, ResonatorSequencer& resonator,
                      LinearSmoother& cutoffGlide, LinearSmoother& resonanceGlide, LinearSmoother& driveGlide,
                      LinearSmoother& freezeGlide) noexcept
{
    // Handled before the test for playing, so the free LFO is placed even while the host stands
    // still.
    if (! block.filterSteps && lfo)
    {
        // Keeps the fraction of a step: 5.75 gives 0.75. floor rounds down, so -0.25 gives 0.75 as
        // well and the phase stays in the LFO's range.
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
            // The drive takes the filter's step number unwrapped, the same equality that
            // quietStretch tests.
            drive.clock.phase = filter.clock.phase;
            drive.clock.moveTo (filter.clock.step);
        }
        if (block.resonatorSteps)
        {
            resonator.clock.phase = (float) filter.clock.phase;
            // The resonator wraps the number round its own length: filter step 13 with a length of
            // 8 gives step 5. quietStretch compares against the same remainder.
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
    // The freeze keeps its own clock even while the filter's sequencer runs.
    if (block.freezeSteps)
        freeze.clock.placeAt (songSteps);

    // All the clocks must be placed by now, since the groups and draws depend on their steps and
    // positions.
    enterGroups (block, true, filter, drive, freeze, resonator, cutoffGlide, resonanceGlide, driveGlide, freezeGlide);
    return block.freezeSteps;
}

int quietStretch (const SequencerBlock& block, const FilterSequencer& filter, const DriveSequencer& drive,
                  const FreezeSequencer& freeze, const ResonatorSequencer& resonator, bool resonatorMoves,
                  bool freezeMoves, int limit, QuietPhases& phases) noexcept
{
    // A follower not yet on its leader's step changes step at once: that sample goes on its own.
    if (block.driveSteps && block.filterSteps && drive.clock.step != filter.clock.step)
        return 0;
    if (resonatorMoves && block.filterSteps && resonator.clock.step != filter.clock.step % resonator.clock.length)
        return 0;

    // The clocks whose phases are only summed first, then those whose phases are read, each over what
    // the others left, so a step change near the start ends the count early. A ratcheted group's next
    // repeat ends it too.
    int n = std::min (limit, maxQuietStretch);
    // n can shrink from here on but never grow, so phase rows filled early may hold more entries
    // than the final count; readers use the first n. The sample that reaches the end of a step is
    // left out: phase 0.5 with increment 0.125 and end 1 passes 0.625, 0.75 and 0.875, giving 3.
    if (freezeMoves)
    {
        n = quietSamples (freeze.clock.phase, block.increment, n, phases.freeze.data(), freeze.clock.end);
        n = freeze.lane.samplesInRepeat (freeze.clock.step, phases.freeze.data(), n, freeze.clock.rate);
    }
    // No phases are kept, as passResonatorQuietly repeats the sums itself. The cast is needed
    // because a bare nullptr does not let the template deduce its pointer type.
    if (resonatorMoves && ! block.filterSteps)
        n = quietSamples (resonator.clock.phase, block.increment, n, (float*) nullptr, resonator.clock.end);
    if (block.driveSteps && ! block.filterSteps)
    {
        // A stopped clock still fills its row, since fillDriveQuietly takes positions and the
        // final phase from it.
        if (block.playing)
            n = quietSamples (drive.clock.phase, block.increment, n, phases.drive.data(), drive.clock.end);
        else
            std::fill_n (phases.drive.begin(), n, drive.clock.phase);
    }
    // The filter's clock, or its free LFO, which moves on whether or not the host plays.
    if (! block.filterSteps)
        n = quietSamples (filter.lfoPhase, block.increment, n, phases.filter.data());
    else if (block.playing)
        n = quietSamples (filter.clock.phase, block.increment, n, phases.filter.data(), filter.clock.end);
    else
        std::fill_n (phases.filter.begin(), n, filter.clock.phase);

    if (block.filterSteps)
    {
        n = filter.cutoff.samplesInRepeat (filter.clock.step, phases.filter.data(), n, filter.clock.rate);
        n = filter.resonance.samplesInRepeat (filter.clock.step, phases.filter.data(), n, filter.clock.rate);
    }
    // The drive's repeats move only where its shape is worked out.
    if (block.driveSteps && block.driveHeard)
        n = drive.lane.samplesInRepeat (drive.clock.step, (block.filterSteps ? phases.filter : phases.drive).data(), n, drive.clock.rate);
    // 0 means that the next sample brings a change and has to go through the single-sample
    // functions.
    return n;
}

void fillFilterQuietly (const SequencerBlock& block, FilterSequencer& filter, LinearSmoother& cutoffGlide,
                        LinearSmoother& resonanceGlide, const QuietPhases& phases, int n, const FilterRows& out) noexcept
{
    // An empty stretch has no last phase: phase[n - 1] would read before the row.
    if (n <= 0)
        return;
    const auto* phase = phases.filter.data();
    if (! block.filterSteps)
    {
        // No cycle ends within the stretch, so the last phase needs no wrapping and heldRandom
        // holds for all n samples.
        filter.lfoPhase = phase[n - 1];
        fillSmoothed (cutoffGlide, out.cutoff, n);
        fillSmoothed (resonanceGlide, out.resonance, n);
        std::fill_n (out.resonanceShape, n, 0.0f);
        std::fill_n (out.groupPosition, n, 0.0f);
        if (! block.filterHeard)
        {
            std::fill_n (out.cutoffShape, n, 0.0f);
            return;
        }
        // The output row first holds the phases as floats and is then turned into the shape in
        // place.
        for (int i = 0; i < n; ++i)
            out.cutoffShape[i] = (float) phase[i];
        fillWaveShape (block.lfoWaveform, out.cutoffShape, out.cutoffShape, n, filter.cutoff.heldRandom);
        return;
    }

    filter.clock.phase = phase[n - 1];
    if (block.filterGlide)
    {
        fillSmoothed (cutoffGlide, out.cutoff, n);
        fillSmoothed (resonanceGlide, out.resonance, n);
    }
    else
    {
        // The glides move on although their values are not used, as stepFilter reads both
        // smoothers at each sample whether or not it glides.
        skipSmoothed (cutoffGlide, n);
        skipSmoothed (resonanceGlide, n);
        std::fill_n (out.cutoff, n, filter.cutoff.value());
        std::fill_n (out.resonance, n, filter.resonance.value());
    }
    const int step = filter.clock.step;
    // Filled before the test for filterHeard, because the drive LFO reads these positions even
    // when the filter's own shapes are not heard.
    filter.cutoff.positionsAt (step, phase, out.groupPosition, n, filter.clock.rate);
    if (! block.filterHeard)
    {
        std::fill_n (out.cutoffShape, n, 0.0f);
        std::fill_n (out.resonanceShape, n, 0.0f);
        return;
    }
    filter.cutoff.shapesAt (out.groupPosition, out.cutoffShape, n);
    // The resonance lane has groups of its own, so its positions are worked out separately; its
    // shape row serves as the scratch space for them.
    filter.resonance.positionsAt (step, phase, out.resonanceShape, n, filter.clock.rate);
    filter.resonance.shapesAt (out.resonanceShape, out.resonanceShape, n);
}

void fillDriveQuietly (const SequencerBlock& block, const float* groupPosition,
                       DriveSequencer& drive, LinearSmoother& driveAmount, const QuietPhases& phases, int n,
                       float* out) noexcept
{
    if (n <= 0)
        return;
    const auto* phase = block.filterSteps ? phases.filter.data() : phases.drive.data();
    if (block.driveSteps)
        drive.clock.phase = phase[n - 1];

    // Has to be read before fillSmoothed moves the smoother. A ramp from 0.1 to 0 that ended
    // inside the stretch would otherwise look as if it had stood at zero, and its earlier amounts
    // would go out unshaped.
    const bool standsAtZero = ! driveAmount.isSmoothing() && std::equal_to<float> {}(driveAmount.getTargetValue(), 0.0f);
    fillSmoothed (driveAmount, out, n);
    if (! block.driveHeard)
        return;
    std::array<float, maxQuietStretch> shape;
    if (block.driveSteps)
    {
        // The array holds maxQuietStretch values and n must not exceed that, which quietStretch
        // ensures. Positions are replaced by shapes in place.
        drive.lane.positionsAt (drive.clock.step, phase, shape.data(), n, drive.clock.rate);
        drive.lane.shapesAt (shape.data(), shape.data(), n);
        // Overwrites the smoothed values, which fillSmoothed had to pass through anyway to move
        // the glide on.
        if (! block.driveGlide)
            std::fill_n (out, n, drive.lane.value());
    }
    else
    {
        // Nothing scales nothing: while the amount stands at 0 the LFO's shape is not worked out.
        if (standsAtZero)
            return;
        if (block.filterSteps)
            std::copy_n (groupPosition, n, shape.begin());
        else
            for (int i = 0; i < n; ++i)
                shape[(size_t) i] = (float) phases.filter[(size_t) i];
        fillWaveShape (block.driveLfoWaveform, shape.data(), shape.data(), n, drive.lane.heldRandom);
    }
    // The same product as one sample at a time; a zero amount stays the same zero, as the shape's
    // factor lies in 0..1.
    const bool shaped = block.driveLfoWaveform != static_cast<int> (Waveform::none) || (block.filterSteps && block.driveSteps);
    // Maps a shape of -1..1 to a factor of 0..1: an amount of 0.8 becomes 0 at shape -1, 0.4 at 0
    // and stays 0.8 at 1.
    if (shaped)
        for (int i = 0; i < n; ++i)
            out[i] *= (shape[(size_t) i] + 1.0f) * 0.5f;
}

void passResonatorQuietly (const SequencerBlock& block, const FilterSequencer& filter, ResonatorSequencer& resonator, int n) noexcept
{
    // Relies on fillFilterQuietly having stored the new phase. The step needs no care, as
    // quietStretch gives 0 while the two clocks' steps disagree.
    if (block.filterSteps)
    {
        resonator.clock.phase = (float) filter.clock.phase;
        return;
    }
    // Adds one increment at a time because quietStretch counted with the same float sums. A single
    // product could round differently and land on or past the end of the step.
    for (int i = 0; i < n; ++i)
        resonator.clock.phase += (float) block.increment;
}

void passFreezeQuietly (FreezeSequencer& freeze, const QuietPhases& phases, int n) noexcept
{
    if (n > 0)
        freeze.clock.phase = phases.freeze[(size_t) n - 1];
}
} // namespace kolvane

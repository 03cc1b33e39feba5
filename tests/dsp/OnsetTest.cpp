#include "dsp/Onset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace kolvane;

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double lateSeconds = 0.002; // how long after the true onset a detection still counts as on time

/** A stereo test signal and the samples where its hits start. */
struct Signal
{
    std::string name;
    double rate = 48000.0;
    std::vector<float> left, right;
    std::vector<int> onsets;

    Signal (std::string signalName, double seconds, double sampleRate = 48000.0)
        : name (std::move (signalName)), rate (sampleRate), left ((size_t) (seconds * sampleRate)), right (left.size())
    {
    }
    int length() const { return (int) left.size(); }
    int samples (double seconds) const { return (int) std::lround (seconds * rate); }
    void add (int i, float l, float r)
    {
        if (i >= 0 && i < length())
        {
            left[(size_t) i] += l;
            right[(size_t) i] += r;
        }
    }
};

double fromDb (double db) { return std::pow (10.0, db / 20.0); }

/** A kick: a sine starting at zero and sweeping from 160 Hz down to 55 Hz, its amplitude falling 60 dB over
    `decaySeconds`, with a noise click at `click` times its level on top, gone within a few milliseconds. */
void addKick (Signal& s, int at, double db, double decaySeconds, double click, std::mt19937& random)
{
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const double gain = fromDb (db), fall = std::log (1000.0) / decaySeconds;
    double phase = 0.0;
    for (int i = 0; i < s.samples (decaySeconds); ++i)
    {
        const double t = i / s.rate;
        phase += twoPi * (55.0 + 105.0 * std::exp (-t / 0.015)) / s.rate;
        const double x = gain * (std::sin (phase) * std::exp (-t * fall) + click * noise (random) * std::exp (-t / 0.0008));
        s.add (at + i, (float) x, (float) x);
    }
    s.onsets.push_back (at);
}

/** A snare: noise and a little 190 Hz body, different noise in the two channels, decaying with a time
    constant of `decaySeconds`. */
void addSnare (Signal& s, int at, double db, double decaySeconds, std::mt19937& random, bool isOnset = true)
{
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const double gain = fromDb (db);
    for (int i = 0; i < s.samples (8.0 * decaySeconds); ++i)
    {
        const double t = i / s.rate, envelope = gain * std::exp (-t / decaySeconds);
        const double body = 0.4 * std::sin (twoPi * 190.0 * t);
        s.add (at + i, (float) (envelope * (0.8 * noise (random) + body)), (float) (envelope * (0.8 * noise (random) + body)));
    }
    if (isOnset)
        s.onsets.push_back (at);
}

/** A closed hat: differentiated noise (mostly highs) with a 15 ms time constant, a little to the right. */
void addHat (Signal& s, int at, double db, std::mt19937& random)
{
    std::uniform_real_distribution<double> noise (-1.0, 1.0);
    const double gain = fromDb (db);
    double last = 0.0;
    for (int i = 0; i < s.samples (0.1); ++i)
    {
        const double n = noise (random), x = gain * std::exp (-i / (0.015 * s.rate)) * (n - last);
        last = n;
        s.add (at + i, (float) (0.7 * x), (float) x);
    }
    s.onsets.push_back (at);
}

/** A pad: a chord of three notes, each three naive saws detuned by 8 cents either way, and a sine an
    octave up, different in the two channels, darkened by a two-pole low-pass at 1.5 kHz. Its RMS is about
    `db`; it fades in over half a second (a pad swelling in is no hit) and swells by +-3 dB about once every
    three seconds. Its crest factor is about 12 dB, and the short-term power swings by 20 dB within each
    period of the chord. */
void addPad (Signal& s, double db, std::mt19937& random)
{
    std::uniform_real_distribution<double> start (0.0, 1.0);
    const double notes[] = { 110.0, 130.81, 164.81 }, detune[] = { 0.99539, 1.0, 1.00463 };
    const double lowPass = 1.0 - std::exp (-twoPi * 1500.0 / s.rate);
    const int fade = s.samples (0.5);
    std::vector<double> chord ((size_t) s.length());
    for (int ch = 0; ch < 2; ++ch)
    {
        double phases[9], stage1 = 0.0, stage2 = 0.0, meanSquare = 0.0;
        for (auto& p : phases)
            p = start (random);
        const double sinePhase = twoPi * start (random);
        for (int i = 0; i < s.length(); ++i)
        {
            double x = 1.5 * std::sin (twoPi * 220.0 * i / s.rate + sinePhase);
            for (int k = 0; k < 9; ++k)
            {
                phases[k] += notes[k / 3] * detune[k % 3] / s.rate;
                phases[k] -= std::floor (phases[k]);
                x += 2.0 * phases[k] - 1.0;
            }
            stage1 += lowPass * (x - stage1);
            stage2 += lowPass * (stage1 - stage2);
            chord[(size_t) i] = stage2;
            meanSquare += stage2 * stage2 / s.length();
        }
        for (int i = 0; i < s.length(); ++i)
        {
            const double fadeIn = i < fade ? 0.5 - 0.5 * std::cos (0.5 * twoPi * i / fade) : 1.0;
            const double x = fadeIn * fromDb (db + 3.0 * std::sin (twoPi * 0.33 * i / s.rate)) * chord[(size_t) i] / std::sqrt (meanSquare);
            s.add (i, ch == 0 ? (float) x : 0.0f, ch == 1 ? (float) x : 0.0f);
        }
    }
}

/** Kicks on the quarter notes at 120 BPM, each at a random level in -30..0 dBFS, decay and click. */
Signal cleanKicks (std::mt19937& random)
{
    Signal s ("clean kicks", 4.0);
    std::uniform_real_distribution<double> level (-30.0, 0.0), decay (0.08, 0.15), click (0.0, 0.3);
    for (int at = 6000; at < s.length(); at += s.samples (0.5))
        addKick (s, at, level (random), decay (random), click (random), random);
    return s;
}

/** Kicks (-6..0 dBFS, some without a click) under a pad of RMS about -27 dBFS, whose crests reach about
    -14 dBFS as it swells. */
Signal kicksUnderPad (std::mt19937& random)
{
    Signal s ("kicks under a pad", 4.0);
    addPad (s, -27.0, random);
    std::uniform_real_distribution<double> level (-6.0, 0.0), decay (0.08, 0.15), click (0.0, 0.3);
    for (int at = 12000; at < s.length(); at += s.samples (0.5))
        addKick (s, at, level (random), decay (random), click (random), random);
    return s;
}

/** Snare strokes 30 ms in decay (time constant), at -9..-6 dBFS, exactly the minimum interval apart: each
    lands on the last one's tail, 14.5 dB down. */
Signal snareRoll (std::mt19937& random)
{
    Signal s ("snare roll", 3.0);
    std::uniform_real_distribution<double> accent (-3.0, 0.0);
    const int interval = s.samples (OnsetDetector::minimumIntervalSeconds);
    for (int at = 4800; at + interval < s.length(); at += interval)
        addSnare (s, at, -6.0 + accent (random), 0.03, random);
    return s;
}

/** Two bars of eighth-note hats 18 dB down, kicks on 1, 3 and the "and" of 3, snares on 2 and 4. */
Signal drumLoop (std::mt19937& random)
{
    Signal s ("drum loop", 4.2);
    std::uniform_real_distribution<double> wobble (-2.0, 0.0);
    for (int eighth = 0; eighth < 16; ++eighth)
    {
        const int at = 3000 + eighth * s.samples (0.25), inBar = eighth % 8;
        const bool kick = inBar == 0 || inBar == 4 || inBar == 5, snare = inBar == 2 || inBar == 6;
        if (kick)
            addKick (s, at, -3.0 + wobble (random), 0.12, 0.2, random);
        if (snare)
            addSnare (s, at, -6.0 + wobble (random), 0.05, random);
        if (kick || snare)
            addSnare (s, at, -24.0, 0.015, random, false); // the hat played with them is no onset of its own
        else
            addHat (s, at, -18.0 + wobble (random), random);
    }
    return s;
}

/** The drum loop through a crusher: sampled and held at 8 kHz and rounded to 8 bits, so that it moves in
    flat steps. */
Signal crushed (Signal s)
{
    s.name = "crushed drum loop";
    for (auto* channel : { &s.left, &s.right })
        for (size_t i = 0; i < channel->size(); ++i)
            (*channel)[i] = i % 6 == 0 ? std::round ((*channel)[i] * 128.0f) / 128.0f : (*channel)[i - 1];
    return s;
}

Signal constant (std::string name, int from, float level)
{
    Signal s (std::move (name), 2.0);
    std::fill (s.left.begin() + from, s.left.end(), level);
    std::fill (s.right.begin() + from, s.right.end(), level);
    return s;
}

/** Full-scale white noise from the first sample. The detector starts from silence, so the noise starting
    is an onset like any sound after silence; once it is going, its envelope never rises anywhere near the
    threshold above its own recent peaks. */
Signal whiteNoise (std::mt19937& random)
{
    Signal s ("white noise", 3.0);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < s.length(); ++i)
        s.add (i, noise (random), noise (random));
    s.onsets.push_back (0);
    return s;
}

/** Runs a detector over the signal in blocks of `blockSize`, returning the onsets as positions in the whole
    signal. `levelsFinite` is cleared if levelDb() ever reports something that is not a number. */
std::vector<int> detect (const Signal& s, int blockSize, bool mono = false, float thresholdDb = OnsetDetector::defaultThresholdDb,
                         bool* levelsFinite = nullptr)
{
    OnsetDetector detector;
    detector.prepare (s.rate);
    std::vector<int> found, block ((size_t) blockSize);
    for (int start = 0; start < s.length(); start += blockSize)
    {
        const int n = std::min (blockSize, s.length() - start);
        const int count = detector.process (s.left.data() + start, mono ? nullptr : s.right.data() + start, n, thresholdDb,
                                            block.data(), blockSize);
        for (int k = 0; k < count; ++k)
            found.push_back (start + block[(size_t) k]);
        if (levelsFinite != nullptr && ! std::isfinite (detector.levelDb()))
            *levelsFinite = false;
    }
    return found;
}

struct Score
{
    int detected = 0, falses = 0, doubles = 0, worstLatency = 0;
};

/** Matches each detection to the latest onset at most lateSeconds before it: a detection matching none is
    false, a second one matching the same onset is a double. */
Score score (const Signal& s, const std::vector<int>& found)
{
    Score r;
    std::vector<bool> matched (s.onsets.size(), false);
    for (const int at : found)
    {
        int best = -1;
        for (size_t k = 0; k < s.onsets.size(); ++k)
            if (s.onsets[k] <= at && at - s.onsets[k] <= s.samples (lateSeconds))
                best = (int) k;
        if (best < 0)
            ++r.falses;
        else if (matched[(size_t) best])
            ++r.doubles;
        else
        {
            matched[(size_t) best] = true;
            ++r.detected;
            r.worstLatency = std::max (r.worstLatency, at - s.onsets[(size_t) best]);
        }
    }
    return r;
}

std::string summary (const Signal& s, const std::vector<int>& found)
{
    const Score r = score (s, found);
    std::ostringstream out;
    out << s.name << ": " << r.detected << "/" << s.onsets.size() << " on time, " << r.falses << " false, " << r.doubles
        << " double, worst latency " << r.worstLatency << " samples; found at";
    for (size_t k = 0; k < found.size() && k < 20; ++k)
        out << " " << found[k];
    return out.str();
}
} // namespace

TEST (Onset, findsEveryHitOnTimeOnceAndNothingElse)
{
    std::mt19937 random (20240611);
    const Signal signals[] = {
        cleanKicks (random), kicksUnderPad (random), snareRoll (random), drumLoop (random), crushed (drumLoop (random)),
        Signal ("silence", 2.0), constant ("DC offset", 0, 0.5f), constant ("step into DC", 30000, 0.5f),
        whiteNoise (random),
    };
    for (const auto& s : signals)
    {
        bool levelsFinite = true;
        const auto found = detect (s, 512, false, OnsetDetector::defaultThresholdDb, &levelsFinite);
        const Score r = score (s, found);
        const int total = (int) s.onsets.size();
        EXPECT_TRUE (r.detected * 100 >= total * 95 && r.falses * 100 <= total * 2 && r.doubles == 0) << summary (s, found);
        EXPECT_TRUE (levelsFinite) << s.name;
    }
}

TEST (Onset, blockSizeAndMonoInputMakeNoDifference)
{
    std::mt19937 random (7);
    const Signal signals[] = { drumLoop (random), snareRoll (random) };
    for (const auto& s : signals)
    {
        const auto whole = detect (s, s.length());
        ASSERT_FALSE (whole.empty()) << s.name;
        for (const int blockSize : { 1, 7, 64, 4096 })
            EXPECT_EQ (detect (s, blockSize), whole) << s.name << " in blocks of " << blockSize;
    }

    Signal both = signals[0];
    both.right = both.left;
    EXPECT_EQ (detect (both, 64, true), detect (both, 64, false));
}

// A tone that steps up by `riseDb` while the reference still holds its old level: the detection function
// is that rise, so it triggers exactly when the rise clears the threshold (as limited to its range).
TEST (Onset, theThresholdIsHowFarTheLevelRisesInDb)
{
    struct Case
    {
        float thresholdDb, riseDb;
        bool triggers;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 8.0f, 6.5f, false },  { 8.0f, 9.5f, true },   { 16.0f, 14.5f, false }, { 16.0f, 17.5f, true },
        { 24.0f, 22.5f, false }, { 24.0f, 25.5f, true }, { 0.0f, 1.5f, false },   { 0.0f, 4.5f, true }, // limited to 3 dB
        { 40.0f, 25.5f, true },  { nan, 6.5f, false },   { nan, 9.5f, true },                          // limited to 24; the default
    };
    for (const auto& c : cases)
    {
        Signal s ("tone", 1.0);
        const int step = s.samples (0.5);
        for (int i = 0; i < s.length(); ++i)
        {
            const double x = 0.1 * (i < step ? 1.0 : fromDb (c.riseDb)) * std::sin (twoPi * 3000.0 * i / s.rate);
            s.add (i, (float) x, (float) x);
        }
        auto found = detect (s, 256, false, c.thresholdDb);
        ASSERT_FALSE (found.empty()) << "the tone starting out of silence";
        ASSERT_LT (found[0], step);
        found.erase (found.begin());
        EXPECT_EQ (found.size(), c.triggers ? 1u : 0u) << "threshold " << c.thresholdDb << " dB, rise " << c.riseDb << " dB";
        if (c.triggers && found.size() == 1)
        {
            EXPECT_LE (found[0] - step, s.samples (lateSeconds)) << "threshold " << c.thresholdDb << " dB, rise " << c.riseDb << " dB";
        }
    }
}

// Two strokes a little closer than the minimum interval restart once; a little further apart, twice; and
// the interval and the latency hold at any sample rate.
TEST (Onset, hitsCloserThanTheMinimumIntervalRestartOnce)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const double gap : { 0.9, 1.1 })
        {
            std::mt19937 random (3);
            Signal s ("two strokes", 0.5, rate);
            addSnare (s, s.samples (0.1), -6.0, 0.005, random);
            addSnare (s, s.samples (0.1 + gap * OnsetDetector::minimumIntervalSeconds), -6.0, 0.005, random);
            const auto found = detect (s, 100);
            const Score r = score (s, found);
            EXPECT_EQ (r.detected, gap < 1.0 ? 1 : 2) << rate << " Hz, " << summary (s, found);
            EXPECT_EQ ((int) found.size(), r.detected) << rate << " Hz, " << summary (s, found);
        }
}

TEST (Onset, garbageInputAndSmallCapacitiesAreSafe)
{
    std::mt19937 random (11);
    Signal s ("kicks through garbage", 2.0);
    for (int at = 3000; at < s.length(); at += s.samples (0.5))
        addKick (s, at, -6.0, 0.1, 0.2, random);
    const float garbage[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f };
    for (int i = 0; i < 2000; ++i) // in the second kick's tail
        s.left[(size_t) (30000 + i)] = garbage[i % 5];

    // The absurd but finite samples are a hit of their own; every kick is still found.
    const auto all = detect (s, 100);
    const Score r = score (s, all);
    EXPECT_EQ (r.detected, (int) s.onsets.size()) << summary (s, all);
    EXPECT_LE (r.falses, 1) << summary (s, all);

    // A block of 100 samples holds at most one onset, so a capacity of one loses nothing; a capacity of
    // zero, or no array, writes and counts nothing but moves the state on just the same.
    OnsetDetector detector;
    detector.prepare (s.rate);
    std::vector<int> found;
    for (int start = 0; start < s.length(); start += 100)
    {
        int one = -1;
        const int kind = (start / 100) % 3;
        const int count = detector.process (s.left.data() + start, s.right.data() + start, 100, OnsetDetector::defaultThresholdDb,
                                            kind == 0 ? nullptr : &one, kind == 1 ? 0 : 1);
        ASSERT_TRUE (std::isfinite (detector.levelDb())) << "at " << start;
        ASSERT_LE (std::abs (detector.levelDb()), OnsetDetector::levelRangeDb);
        ASSERT_EQ (count, kind == 2 && one >= 0 ? 1 : 0) << "at " << start;
        if (count == 1)
            found.push_back (start + one);
    }
    std::vector<int> inBlocksWithRoom;
    std::copy_if (all.begin(), all.end(), std::back_inserter (inBlocksWithRoom), [] (int at) { return (at / 100) % 3 == 2; });
    EXPECT_EQ (found, inBlocksWithRoom);
}

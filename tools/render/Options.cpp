/*
 * Turns the argument list into one Options value or a one-line reason for refusing it. A first
 * pass walks the arguments from left to right and stops at the first error; small helpers inside
 * it fetch the value after an option, check numbers and resolve paths. If that pass succeeds,
 * range and combination checks run on the finished values, defaults included, so they do not
 * depend on the order of the options. Several numeric settings use a negative default for "not
 * given", and the checks let it through.
 */
#include "Options.h"

#include <cmath>
#include <iostream>
#include <type_traits>

namespace kolvane::render
{
// Printed by --help. The choices and limits quoted here are repeated by hand in parseOptions, so a
// changed option needs both places edited. The extern declaration in Options.h gives the pointer
// external linkage, which a const at namespace scope would not have by itself.
const char* const usage =
    "usage: kolvane-render [options]\n"
    "  --plugin PATH         the VST3 bundle (default: the one built next to this tool)\n"
    "  --rate HZ             default: the input file's rate, else 48000\n"
    "  --block N --seconds S --bpm X --stopped --no-playhead\n"
    "  --start-ppq Q         the play head starts Q quarter notes into the song (default 0)\n"
    "  --loop A:B            the play head jumps back to quarter note A whenever it reaches B\n"
    "  --lock --retrigger    the sequencers follow the song position; a MIDI note restarts them\n"
    "  --trigger off|midi|main|sidechain [--trigger-threshold DB]   what restarts the sequencers at step 1:\n"
    "                        a MIDI note (as --retrigger) or a hit in the main input or the sidechain\n"
    "  --swing PERCENT       the module sequencers' swing, 0..100\n"
    "  --quality standard|high|ultra|extreme   the saturation and limiter at 1x, 2x, 4x or 8x the rate\n"
    "  --pattern N           start on pattern N (1..12)  --pattern-timing now|step|bar   when switches land\n"
    "  --midi-in FILE.mid    plays the file's notes into the plug-in (notes 36..47 switch patterns)\n"
    "  --in FILE.wav|FOLDER [more ...] | --signal sine:FREQ|noise|impulse|silence|tail|drums|kick|dc   --level DB\n"
    "                        several files or a folder render each into the --out folder, same names\n"
    "  --tail S              seconds rendered after the input ends (default 0)\n"
    "  --sidechain FILE.wav | --sidechain-signal KIND   switches the sidechain input on and feeds it\n"
    "                        (KIND as for --signal, e.g. kick; same length as the input, silence after)\n"
    "  --follower-input N=main|sidechain   what envelope N's follower listens to (repeatable)\n"
    "  --set ID=VALUE (repeatable)  --state FILE.xml [--allow-rejected-state]\n"
    "  --automate ID=SAMPLE:VALUE[,SAMPLE:VALUE...] (repeatable)   the host moves parameter ID to VALUE\n"
    "                        at the start of the block that holds SAMPLE, as host automation does\n"
    "  --steps NAME=JSON --length NAME=N (repeatable)  --order filter,saturation,resonator,freeze\n"
    "  --chance NAME=P[:R]   every step of NAME plays with probability P (0..1), its shape R times (1..4)\n"
    "  --map-learn N         envelope N (1..3) sends its one-second controller learn ramp\n"
    "  --preset ID           loads a preset first (factory:NAME or user:NAME)\n"
    "  --preset all          renders every factory preset into the --out folder, one file each\n"
    "  --export-env N --midi-file FILE.mid   writes envelope N's pattern as a MIDI file\n"
    "      NAME: cutoff resonance drive freeze resonator env1 env2 env3; JSON: [{\"cutoff\":0.2,\"waveform\":6},...]\n"
    "  --out FILE.wav|FOLDER --midi-out FILE.mid --save-state FILE.bin --json\n"
    "  --quiet               no progress line and no notes on standard error\n"
    "  --list-params [--all]  --info  --bench\n"
    "  --editor [SECONDS] [--shot FILE.png]  shows the editor until its page has been up SECONDS\n"
    "                        (default 2) and closes it, playing the drum loop at --bpm meanwhile\n"
    "                        (with --stopped: silence on a stopped transport);\n"
    "                        --shot saves the screen once the page shows\n"
    "  --cycles N [--linger S] [--editor [SECONDS]]   load and release the plug-in N times\n";

namespace
{
// The character set keeps out words such as nan and units as in 3dB; the finite check then refuses
// digits too large for a double.
bool isNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && std::isfinite (text.getDoubleValue());
}
} // namespace

// `error` must be empty on entry: the loop runs only while it is, and the helpers use it as their
// failure flag. On failure `o` may hold options already read and is not to be used. A repeated
// option replaces its earlier value, except where values are collected in a list, as with --set.
bool parseOptions (int argc, char** argv, Options& o, juce::String& error)
{
    for (int i = 1; i < argc && error.isEmpty(); ++i)
    {
        const juce::String arg (argv[i]);
        // Takes the next argument and moves `i` onto it, so the loop does not read it as an
        // option; each call consumes one. With none left it sets `error` and returns an empty
        // string, which is why callers test `error` before judging the text: otherwise their own
        // message would replace this one.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
            {
                error = arg + " needs a value";
                return {};
            }
            return juce::String (argv[++i]);
        };
        // Works for int, float and double targets. A cast to int drops the fraction, so --block
        // 512.7 gives 512. --block 5000000000 is held to 1000000000, which fits an int, and the
        // range check below then refuses it.
        auto number = [&] (auto& target)
        {
            const auto text = value();
            if (error.isEmpty() && ! isNumber (text))
                error = arg + " expects a number, got " + text;
            using Target = std::remove_reference_t<decltype (target)>;
            // Held to a range any option can use before the cast, which must not overflow.
            target = (Target) juce::jlimit (-1.0e9, 1.0e9, text.getDoubleValue());
        };
        // getChildFile returns an absolute path as it is, so absolute and relative names both
        // work.
        auto file = [&] (const juce::String& name) { return juce::File::getCurrentWorkingDirectory().getChildFile (name); };

        // --rate also sets rateGiven, because the number alone cannot tell a given 48000 from the
        // default, and planJobs holds only a given rate against the input files.
        if (arg == "--plugin") o.plugin = file (value());
        else if (arg == "--rate") { number (o.rate); o.rateGiven = true; }
        else if (arg == "--block") number (o.block);
        else if (arg == "--seconds") number (o.seconds);
        else if (arg == "--tail") number (o.tail);
        else if (arg == "--bpm") number (o.bpm);
        else if (arg == "--stopped") o.stopped = true;
        else if (arg == "--no-playhead") o.noPlayHead = true;
        else if (arg == "--start-ppq") number (o.startPpq);
        else if (arg == "--loop")
        {
            // For 4:8 the start is 4 and the end 8. Without a colon the end is empty, which
            // isNumber refuses, and 8:8 fails because the end must lie past the start.
            const auto text = value();
            const auto start = text.upToFirstOccurrenceOf (":", false, false).trim();
            const auto end = text.fromFirstOccurrenceOf (":", false, false).trim();
            if (error.isEmpty() && (! isNumber (start) || ! isNumber (end) || end.getDoubleValue() <= start.getDoubleValue()))
                error = "--loop expects START:END in quarter notes with END after START, got " + text;
            o.loopStart = start.getDoubleValue();
            o.loopEnd = end.getDoubleValue();
        }
        else if (arg == "--lock") o.songLock = true;
        else if (arg == "--retrigger") o.noteRetrigger = true;
        else if (arg == "--trigger")
        {
            o.trigger = value().trim().toLowerCase();
            if (error.isEmpty() && ! juce::StringArray { "off", "midi", "main", "sidechain" }.contains (o.trigger))
                error = "--trigger takes off, midi, main or sidechain";
        }
        else if (arg == "--trigger-threshold") number (o.triggerThreshold);
        else if (arg == "--swing") number (o.swing);
        else if (arg == "--quality")
        {
            // The position in the list is the value stored: high gives 1, extreme gives 3. An
            // unknown word gives -1, which also means that nothing was chosen, so without the
            // error it would pass for leaving the state's quality alone.
            const auto text = value().trim().toLowerCase();
            o.quality = juce::StringArray { "standard", "high", "ultra", "extreme" }.indexOf (text);
            if (error.isEmpty() && o.quality < 0)
                error = "--quality takes standard, high, ultra or extreme";
        }
        else if (arg == "--pattern")
        {
            // containsOnly accepts an empty text, but that reads as 0 and fails the lower bound.
            // The digit test keeps out 3.5, which getIntValue would cut to 3.
            const auto text = value();
            o.pattern = text.getIntValue();
            if (error.isEmpty() && (! text.containsOnly ("0123456789") || o.pattern < 1 || o.pattern > 12))
                error = "--pattern takes 1 to 12";
        }
        else if (arg == "--pattern-timing")
        {
            // Stored as the list position, so bar gives 2. Unlike --quality, the word is compared
            // as typed, so Bar is refused.
            const auto text = value();
            o.patternTiming = juce::StringArray { "now", "step", "bar" }.indexOf (text);
            if (error.isEmpty() && o.patternTiming < 0)
                error = "--pattern-timing takes now, step or bar";
        }
        else if (arg == "--midi-in") o.midiInFile = file (value());
        else if (arg == "--in")
        {
            // One or more files or folders, up to the next option.
            o.inFiles.add (file (value()));
            // Looks ahead before consuming, so the next option is left for the main loop. In --in
            // a.wav b.wav --out c, two files are added and --out is read next.
            while (i + 1 < argc && ! juce::String (argv[i + 1]).startsWith ("--"))
                o.inFiles.add (file (argv[++i]));
        }
        else if (arg == "--signal") o.signal = value();
        else if (arg == "--level") number (o.levelDb);
        else if (arg == "--sidechain") o.sidechainFile = file (value());
        else if (arg == "--sidechain-signal") o.sidechainSignal = value();
        else if (arg == "--follower-input") o.followerInputs.add (value());
        else if (arg == "--set") o.sets.add (value());
        else if (arg == "--automate") o.automations.add (value());
        else if (arg == "--state") o.stateFile = file (value());
        else if (arg == "--allow-rejected-state") o.allowRejectedState = true;
        else if (arg == "--steps") o.stepEdits.add (value());
        else if (arg == "--length") o.lengthEdits.add (value());
        else if (arg == "--chance") o.chanceEdits.add (value());
        else if (arg == "--order") o.order = value();
        else if (arg == "--map-learn")
        {
            const auto text = value().trim();
            if (error.isEmpty() && (! text.containsOnly ("0123456789") || text.getIntValue() < 1 || text.getIntValue() > 3))
                error = "--map-learn expects an envelope number 1, 2 or 3, got " + text;
            // An envelope named twice is kept once.
            o.mapLearn.addIfNotAlreadyThere (text.getIntValue());
        }
        else if (arg == "--preset") o.preset = value();
        else if (arg == "--export-env") o.exportEnvelope = value();
        else if (arg == "--midi-file") o.exportMidiFile = file (value());
        else if (arg == "--out") o.outFile = file (value());
        else if (arg == "--midi-out") o.midiOutFile = file (value());
        else if (arg == "--save-state") o.saveStateFile = file (value());
        else if (arg == "--json") o.json = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--list-params") o.listParams = true;
        else if (arg == "--all") o.all = true;
        else if (arg == "--info") o.info = true;
        else if (arg == "--bench") o.bench = true;
        else if (arg == "--cycles") number (o.cycles);
        else if (arg == "--linger") number (o.linger);
        else if (arg == "--editor")
        {
            // SECONDS is optional, so the next argument is taken only if it consists of digits and
            // dots. In --editor --shot x.png, --shot is left for the next turn of the loop and
            // editorSeconds keeps its negative default.
            o.editor = true;
            if (i + 1 < argc && juce::String (argv[i + 1]).containsOnly ("0123456789."))
                number (o.editorSeconds);
        }
        else if (arg == "--shot") o.shotFile = file (value());
        else if (arg == "--help" || arg == "-h")
        {
            // Ends the whole process from inside the parser, so options after --help are not read.
            // An error before it has already stopped the loop.
            std::cout << usage;
            std::exit (0);
        }
        else
            error = "unknown option " + arg;
    }
    // The checks below share `error`, so going on after a failed parse could replace its message
    // with a less useful one.
    if (error.isNotEmpty())
        return false;

    // The two sides differ when exactly one of the pair is given. The chain reports only the first
    // rule broken. Swing and editorSeconds are bounded above only, since below zero means not
    // given; triggerThreshold is checked from zero up, so 2 is refused, 3 and 24 pass, and the
    // default of -1 leaves the choice to the state.
    if (o.exportEnvelope.isNotEmpty() != (o.exportMidiFile != juce::File()))
        error = "--export-env and --midi-file go together";
    else if (o.rate < 1000.0 || o.rate > 768000.0) error = "--rate must be between 1000 and 768000";
    else if (o.block < 1 || o.block > 65536) error = "--block must be between 1 and 65536";
    else if (o.seconds < 0.0 || o.seconds > 3600.0) error = "--seconds must be between 0 and 3600";
    else if (o.tail < 0.0 || o.tail > 3600.0) error = "--tail must be between 0 and 3600";
    else if (o.bpm <= 0.0 || o.bpm > 999.0) error = "--bpm must be above 0 and at most 999";
    else if (o.cycles < 0 || o.cycles > 100000) error = "--cycles must be between 0 and 100000";
    else if (o.linger < 0.0 || o.linger > 3600.0) error = "--linger must be between 0 and 3600";
    else if (o.editorSeconds > 3600.0) error = "--editor must be given at most 3600 seconds";
    else if (o.triggerThreshold >= 0.0 && (o.triggerThreshold < 3.0 || o.triggerThreshold > 24.0))
        error = "--trigger-threshold must be between 3 and 24 dB";
    else if (o.swing > 100.0) error = "--swing must be between 0 and 100";
    else if (o.levelDb < -200.0f || o.levelDb > 24.0f) error = "--level must be between -200 and 24 dB";
    else if (o.inFiles.size() > 0 && o.signal.isNotEmpty()) error = "--in and --signal do not go together";
    else if (o.sidechainFile != juce::File() && o.sidechainSignal.isNotEmpty())
        error = "--sidechain and --sidechain-signal do not go together";
    else if ((o.sidechainFile != juce::File() || o.sidechainSignal.isNotEmpty()) && (o.bench || ! o.mapLearn.isEmpty()))
        error = "--bench and --map-learn render in-process, without a sidechain; leave out --sidechain";
    else if (! o.automations.isEmpty() && (o.bench || ! o.mapLearn.isEmpty()))
        error = "--bench and --map-learn render in-process, where no host automates; leave out --automate";
    else if (o.preset == Options::allPresets && o.stateFile != juce::File())
        error = "--preset all and --state do not go together: the state would replace every preset";
    return error.isEmpty();
}
} // namespace kolvane::render

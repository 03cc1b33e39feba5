#pragma once

#include <juce_core/juce_core.h>

namespace kolvane::render
{
/** Everything the command line asks for. Files are resolved against the working folder. */
struct Options
{
    juce::File plugin;
    double rate = 48000.0;
    bool rateGiven = false; // without --rate an input file renders at its own rate
    int block = 512;
    double seconds = 4.0;
    double tail = 0.0;
    double bpm = 120.0;
    bool stopped = false;
    bool noPlayHead = false;
    double startPpq = 0.0;              // where the play head starts, in quarter notes
    double loopStart = 0.0, loopEnd = 0.0; // a loop the play head jumps round (none while the end is not past the start)
    bool songLock = false, noteRetrigger = false;
    juce::String trigger;          // off, midi, main or sidechain (empty: as --retrigger and the state say)
    double triggerThreshold = -1.0; // dB (below zero: as the state says)
    double swing = -1.0;           // the module sequencers' swing, 0..100 % (below zero: as the state says)
    int quality = -1;              // 0..3, Standard to Extreme (-1: as the state says)
    int pattern = 0;              // 1..12: the pattern to start on (0: as the state says)
    int patternTiming = -1;       // 0 at once, 1 next step, 2 next bar (-1: as the state says)
    juce::File midiInFile;        // notes played into the plug-in (they switch patterns in their octave)
    juce::Array<juce::File> inFiles; // files or folders of WAV files
    juce::String signal; // a test signal when no file is given; empty means the drum loop
    float levelDb = -6.0f;
    juce::File sidechainFile;     // fed to the sidechain input, which is switched on for it
    juce::String sidechainSignal; // or a test signal there
    juce::StringArray followerInputs; // N=main|sidechain
    juce::StringArray sets;
    juce::StringArray automations; // ID=SAMPLE:VALUE[,SAMPLE:VALUE...]
    juce::StringArray stepEdits, lengthEdits, chanceEdits;
    juce::String order;
    juce::Array<int> mapLearn; // envelope numbers 1..3
    juce::String preset;       // an id, or "all" for every factory preset
    juce::String exportEnvelope;
    juce::File exportMidiFile;
    juce::File stateFile;
    bool allowRejectedState = false;
    juce::File outFile, midiOutFile, saveStateFile;
    bool json = false, listParams = false, all = false, info = false, bench = false, quiet = false;
    int cycles = 0;
    double linger = 0.0;
    bool editor = false;
    double editorSeconds = -1.0; // how long the page stays up; below zero: no waiting for the page
    juce::File shotFile;

    static constexpr const char* allPresets = "all";
};

extern const char* const usage;

/** Reads the command line; false with a reason in `error` when an option is unknown, lacks its value
    or is out of range. Files are not looked at here. */
bool parseOptions (int argc, char** argv, Options& options, juce::String& error);
} // namespace kolvane::render

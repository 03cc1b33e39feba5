#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kolvane::render
{
/** How the tool shows a plug-in's editor. */
struct EditorShowing
{
    /** How long the page stays on screen once it shows; the editor waits up to `pageTimeoutSeconds`
        for it. Below zero: the editor stays open `briefSeconds` whatever it shows. */
    double pageSeconds = -1.0;
    double briefSeconds = 0.3;
    double pageTimeoutSeconds = 60.0;
    /** A PNG of the screen as it was when the page showed (or when the editor closed). */
    juce::File shot;
    int blockSize = 512;
    /** While the editor is open the tool plays its drum loop through the plug-in in real time on a
        running transport at this tempo, so the page shows what it shows in a playing DAW. */
    double bpm = 120.0;
    /** False: the transport stands still and the input is silent, as in a DAW that is stopped (the
        plug-in still processes, so its tails ring out). */
    bool playing = true;
};

struct EditorReport
{
    bool opened = false;
    bool pageShown = false;
    double pageAfterMs = 0.0; // from opening until the page showed
    double closeMs = 0.0;     // the host's close on the message thread: hide, detach, release
    bool shotWritten = false;
    juce::String error;

    juce::String describe() const;
};

/** Opens the editor through the plug-in's own view in a window of the tool's, as a host does, runs
    the plug-in's audio while it is open and closes it. */
EditorReport showEditor (juce::AudioPluginInstance& plugin, const EditorShowing& how);

/** --editor SECONDS [--shot FILE.png]: shows the editor once and reports it; 0 when the page showed. */
int runEditorSession (juce::AudioPluginInstance& plugin, const EditorShowing& how);

/** Reports X errors instead of dying of them, as a desktop host does; see x11::reportAndIgnoreErrors. */
void reportAndIgnoreXErrors();
/** Tells how many X errors were ignored, if any. */
void reportIgnoredXErrors();
} // namespace kolvane::render

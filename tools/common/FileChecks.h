#pragma once

#include <juce_core/juce_core.h>

namespace kolvane::tools
{
/** Why a file named on the command line cannot be read as an input file, or an empty string when it
    can: it does not exist, is a folder, is empty or cannot be opened. */
juce::String whyNotReadable (const juce::File& file);

/** Why a file cannot be written as an output, or an empty string when it can: it is a folder, its
    folder is missing or is a file, or either refuses writing. Nothing is created or changed. */
juce::String whyNotWritable (const juce::File& file);

/** Why a folder cannot take output files, or an empty string when it can. A missing folder whose
    parent exists is fine: it is created when the first file is written. */
juce::String whyNotWritableFolder (const juce::File& folder);

/** True when both names lead to the same file on disk (through links too). */
bool isSameFile (const juce::File& a, const juce::File& b);

/** "path: reason", the one line a tool prints about a file it cannot use. */
juce::String fileProblem (const juce::File& file, const juce::String& reason);
} // namespace kolvane::tools

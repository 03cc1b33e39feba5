// kolvane-make-presets: writes the factory preset catalogue that the plug-in embeds.
#include "MakeFactoryPresets.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Returns 0 on success, 1 when the file can't be written and 2 on wrong usage. A relative path is
// resolved against the working directory, while an absolute one is taken as it is.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 2)
    {
        std::cerr << "usage: kolvane-make-presets OUT.json\n";
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! out.replaceWithText (kolvane::presets::makeFactoryPresetsJson(), false, false, "\n"))
    {
        std::cerr << "kolvane-make-presets: cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}

// Test runner for the real editor. The web view runs its engine in a child process that it starts
// from this very program, so the program answers that call before it runs any test.
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    // Presets and the window scale go to a folder of the test's own, never to the user's: the framework
    // finds the per-user folders through $HOME.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kolvane-editor-test-home");
    home.deleteRecursively();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // Marks this process as a program of its own, so the web view starts its child from this file.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

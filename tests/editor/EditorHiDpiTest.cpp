// The real editor on a 2x desktop: GDK_SCALE=2, the way GTK desktops say it, and a host that gives
// the plug-in no scale of its own. Runs on a virtual display large enough for a 2x window (CTest's
// editor.HiDpi); the screenshot goes to out/editor-gdk-scale-2.png.
#include "editor/OpenEditor.h"
#include "editor/UiScale.h"
#include "render/XScreen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace
{
using kolvane::test::OpenEditor;
using kolvane::test::pumpUntil;

/** Sets an environment variable for the life of the object. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameIn, const char* value) : name (nameIn)
    {
        if (const char* old = std::getenv (name))
            before = old;
        setenv (name, value, 1);
    }
    ~ScopedEnvironment()
    {
        if (before.has_value())
            setenv (name, before->c_str(), 1);
        else
            unsetenv (name);
    }
    const char* name;
    std::optional<std::string> before;
};

juce::Image toImage (const kolvane::render::x11::Pixels& pixels)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            bitmap.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));
    return image;
}

/** The longest run of pixels in one row of `pixels` within `tolerance` of `colour`, over the rows
    [top, bottom). */
int longestRunOf (const kolvane::render::x11::Pixels& pixels, juce::Colour colour, int top, int bottom, int tolerance = 8)
{
    auto near = [&] (std::uint32_t argb)
    {
        const juce::Colour c (argb);
        return std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
            && std::abs (c.getBlue() - colour.getBlue()) <= tolerance;
    };
    int longest = 0;
    for (int y = std::max (0, top); y < std::min (bottom, pixels.height); ++y)
    {
        int run = 0;
        for (int x = 0; x < pixels.width; ++x)
        {
            run = near (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]) ? run + 1 : 0;
            longest = std::max (longest, run);
        }
    }
    return longest;
}
} // namespace

TEST (EditorHiDpi, atGdkScaleTwoTheWindowIsTwiceItsSizeAndThePageFillsItDrawnAtTwiceTheResolution)
{
    const ScopedEnvironment gdkScale ("GDK_SCALE", "2");
    KolvaneAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);
    EXPECT_EQ (open.editor->getScaleBeyondHost(), 2.0f) << "this window's host gives no scale";
    juce::StringArray received;
    open.editor->eventObserver = [&] (const juce::String& name) { received.add (name); };
    ASSERT_TRUE (pumpUntil ([&] { return received.contains ("presetListRequest"); }, 60000)) << received.joinIntoString (", ");

    // The window opens at the largest size up to 100 % that half the screen's height has room for,
    // and is twice that size on the screen.
    const auto bounds = open.editor->getScreenBounds();
    const float uiScale = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                              ? kolvane::defaultUiScale (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getHeight() / 2)
                              : 1.0f;
    const auto logical = kolvane::windowSizeForScale (uiScale);
    EXPECT_EQ (bounds.getWidth(), 2 * logical.x);
    EXPECT_EQ (bounds.getHeight(), 2 * logical.y);

    // The page sees the window at half its pixels, each drawn as two, and zooms to fill it exactly.
    const auto viewport = open.evaluate ("[devicePixelRatio, innerWidth, innerHeight,"
                                         " Math.round (1000 * Number (document.documentElement.style.zoom))].join(' ')");
    EXPECT_EQ (viewport, "2 " + juce::String (logical.x) + " " + juce::String (logical.y) + " " + juce::String (juce::roundToInt (1000.0f * uiScale)))
        << "devicePixelRatio, viewport and zoom (in thousandths)";

    // On the screen: a meter's track, 74 of the page's pixels wide, spans 74 x zoom x 2 screen pixels
    // (at 1x it would span half as many), and the page is drawn down to the window's bottom corner.
    namespace x11 = kolvane::render::x11;
    x11::Pixels shot;
    const int expectedTrack = juce::roundToInt (74.0f * uiScale * 2.0f);
    int track = 0;
    const auto header = juce::roundToInt (90.0f * uiScale * 2.0f);
    EXPECT_TRUE (pumpUntil ([&]
    {
        if (! x11::captureScreen (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), shot))
            return false;
        track = longestRunOf (shot, juce::Colour (0xff0c2414), 0, header);
        return std::abs (track - expectedTrack) <= 3;
    }, 20000)) << "the meter track spans " << track << " pixels, expected " << expectedTrack;

    std::set<std::uint32_t> cornerColours;
    for (int y = shot.height * 3 / 4; y < shot.height; ++y)
        for (int x = shot.width * 3 / 4; x < shot.width; ++x)
            cornerColours.insert (shot.argb[(size_t) y * (size_t) shot.width + (size_t) x]);
    EXPECT_GE (cornerColours.size(), 16u) << "the window's bottom right quarter shows no page";

    const auto file = juce::File (KOLVANE_SOURCE_DIR).getChildFile ("out/editor-gdk-scale-2.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (stream.openedOk() && png.writeImageToStream (toImage (shot), stream)) << file.getFullPathName();
}

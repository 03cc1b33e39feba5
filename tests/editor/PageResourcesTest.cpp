/*
 * Checks which request path brings back which page resource and MIME type, and how a UI scale is
 * snapped, turned into a window size, kept in a text file and weighed against the host's scale.
 * The tests are largely tables of inputs and expected results that print the failing input. They
 * share no state, but the scale file test works through one temporary file, so its steps depend on
 * their order.
 */
#include "editor/PageResources.h"
#include "editor/UiScale.h"

#include <gtest/gtest.h>

using namespace kolvane;

TEST (PageResources, requestsAreServedByFileNameWithTheirMimeTypes)
{
    const struct
    {
        const char* path;
        const char* mime; // nullptr: not found
    } cases[] = {
        { "/", "text/html" }, { "", "text/html" }, { "/assets/index.css", "text/css" },
        { "/assets/index.js", "text/javascript" }, { "/index.js", "text/javascript" }, { "/x/y/index.js", "text/javascript" },
        { "/factory_presets.json", "application/json" }, { "/assets/logo.png", nullptr }, { "/assets/INDEX.JS", nullptr },
        { "index.js", nullptr }, { "/assets/", nullptr }, { "/../../etc/passwd", nullptr },
    };
    for (const auto& c : cases)
    {
        const auto resource = serveResource (c.path);
        if (c.mime == nullptr)
        {
            EXPECT_FALSE (resource.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE (resource.has_value()) << c.path;
        EXPECT_EQ (resource->mimeType, c.mime) << c.path;
        EXPECT_FALSE (resource->data.empty()) << c.path;
    }

    // No check is needed before the dereference: the first row above asserted that "/" is found.
    const auto page = serveResource ("/");
    const juce::String html (reinterpret_cast<const char*> (page->data.data()), page->data.size());
    EXPECT_TRUE (html.contains ("<div id=\"root\"></div>"));
    EXPECT_TRUE (html.contains ("/assets/index.js"));
    EXPECT_TRUE (html.contains ("/assets/index.css"));
    EXPECT_TRUE (html.contains ("<title>Kolvane</title>"));

    // The type follows from the extension, served or not: .png has one though logo.png was not
    // found above.
    for (const auto& [name, type] : { std::pair { "a.svg", "image/svg+xml" }, std::pair { "b.png", "image/png" },
                                      std::pair { "c.HTML", "application/octet-stream" }, std::pair { "d", "application/octet-stream" } })
        EXPECT_EQ (mimeTypeForFile (name), type) << name;
}

TEST (UiScale, snappingSizesAndDefaults)
{
    // A tie goes to the lower step, so 0.9, midway between 0.8 and 1.0, gives 0.8. Requests beyond
    // either end stop at 0.5 or 1.5.
    const std::pair<double, float> snaps[] = { { 0.575, 0.5f }, { 0.58, 0.65f }, { 0.9, 0.8f }, { 5.0, 1.5f }, { -3.0, 0.5f },
                                               { 0.65, 0.65f }, { 1.1, 1.0f }, { 1.3, 1.25f }, { 1.375, 1.25f }, { 1.4, 1.5f } };
    for (const auto& [requested, expected] : snaps)
        EXPECT_EQ (snapUiScale (requested), expected) << requested;

    // The size is 920 by 1050 times the scale, with a half pixel dropped: 1050 * 1.25 = 1312.5
    // gives 1312.
    EXPECT_EQ (windowSizeForScale (0.65f), juce::Point<int> (598, 682));
    EXPECT_EQ (windowSizeForScale (0.45f), juce::Point<int> (414, 472));
    EXPECT_EQ (windowSizeForScale (0.8f), juce::Point<int> (736, 840));
    EXPECT_EQ (windowSizeForScale (1.0f), juce::Point<int> (920, 1050));
    EXPECT_EQ (windowSizeForScale (1.25f), juce::Point<int> (1150, 1312));
    EXPECT_EQ (windowSizeForScale (1.5f), juce::Point<int> (1380, 1575));

    EXPECT_EQ (defaultUiScale (700), 0.5f);
    EXPECT_EQ (defaultUiScale (1040), 0.8f);
    // 1170 is 120 more than the 1050 high window at 1.0. The same 120 on top of 1575 makes 1695
    // the first height with room for 1.5.
    EXPECT_EQ (defaultUiScale (1170), 1.0f);
    EXPECT_EQ (defaultUiScale (std::nullopt), 1.0f);
    EXPECT_EQ (defaultUiScale (2160), 1.0f) << "a window opens at 100 % at most; the larger sizes are chosen";

    // The sizes a screen has room for: 100 % always, 125 % and 150 % where they fit.
    for (const auto& [height, largest] : { std::pair { 700, 1.0f }, std::pair { 1500, 1.25f }, std::pair { 1694, 1.25f },
                                           std::pair { 1695, 1.5f }, std::pair { 2160, 1.5f } })
        EXPECT_EQ (largestFittingUiScale (height), largest) << height;
    EXPECT_EQ (largestFittingUiScale (std::nullopt), 1.0f);
}

TEST (UiScale, theScaleFileHoldsTwoDecimalsAndOnlySensibleValuesAreTaken)
{
    juce::TemporaryFile folderName;
    // Neither folder in this path exists yet, so the first load meets a missing file and the save
    // has to create the folders.
    const auto file = folderName.getFile().getChildFile ("Application Support/Kolvane/ui_scale.txt");
    EXPECT_EQ (loadUiScale (file), 0.0f);

    saveUiScale (file, 0.65f);
    EXPECT_EQ (file.loadFileAsString(), "0.65");
    EXPECT_EQ (loadUiScale (file), 0.65f);

    // 0.0 stands for no usable value. White space around the number is ignored, but letters after
    // it spoil it, and 0.3 and 1.6 are out of range. 0.45 is taken as it is, not snapped to 0.5.
    for (const auto& [text, expected] : { std::pair { " 0.45\n", 0.45f }, std::pair { "0.3", 0.0f }, std::pair { "1.25", 1.25f },
                                          std::pair { "1.50", 1.5f }, std::pair { "1.6", 0.0f },
                                          std::pair { "large", 0.0f }, std::pair { "1", 1.0f }, std::pair { "nan", 0.0f },
                                          std::pair { "inf", 0.0f }, std::pair { "0.8abc", 0.0f }, std::pair { "", 0.0f } })
    {
        file.replaceWithText (text);
        EXPECT_EQ (loadUiScale (file), expected) << text;
    }

    file.deleteFile();
    file.createDirectory();
    EXPECT_EQ (loadUiScale (file), 0.0f) << "a folder in its place is ignored";
    // TemporaryFile can remove a file or an empty folder by itself, so the tree built inside has
    // to go here.
    folderName.getFile().deleteRecursively();
    EXPECT_TRUE (uiScaleFile().getFullPathName().endsWith ("Application Support/Kolvane/ui_scale.txt"));
}

TEST (UiScale, theWebViewsGtkScaleAndWhatTheEditorAddsToTheHostsScale)
{
    // GDK_SCALE as GTK reads it: a whole number, anything else 1.
    const std::pair<const char*, int> values[] = { { nullptr, 1 }, { "2", 2 }, { "3", 3 }, { "1", 1 }, { "0", 1 },
                                                   { "", 1 }, { "two", 1 }, { "1.5", 1 }, { "2x", 2 }, { "-2", 1 } };
    for (const auto& [text, scale] : values)
        EXPECT_EQ (gdkWindowScale (text), scale) << (text == nullptr ? "(unset)" : text);

    // beyond is what the editor still has to scale by: a web view at 2 under a host at 1.5 leaves
    // 2 / 1.5 = 1.33. A host at 3 would leave less than 1, and the result stays at 1.
    struct Case { float host, desktop; int webView; float beyond; };
    const Case cases[] = {
        { 1.0f, 1.0f, 1, 1.0f },   // nothing scaled anywhere
        { 1.0f, 1.0f, 2, 2.0f },   // a host that gives no scale on a 2x desktop: the editor doubles itself
        { 2.0f, 1.0f, 2, 1.0f },   // the host scales plug-in windows by 2 already
        { 1.0f, 2.0f, 2, 1.0f },   // the desktop's scale, which the framework applies to the standalone
        { 1.5f, 1.0f, 2, 2.0f / 1.5f },
        { 3.0f, 1.0f, 2, 1.0f },   // more than the web view's: the page fills the larger window
        { 2.0f, 1.0f, 1, 1.0f },   // a web view at 1x in a 2x window is drawn by the page's own zoom
        { 0.0f, 0.0f, 2, 2.0f },   // no scale read as 1
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (editorScaleBeyondHost (c.host, c.desktop, c.webView), c.beyond) << c.host << " " << c.desktop << " " << c.webView;
}

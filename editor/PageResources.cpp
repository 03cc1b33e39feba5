/*
 * Answers the web view's requests from data compiled into the plug-in. A request path is cut down
 * to its last name, the dots in that name become underscores, and the result is looked up in the
 * KolvaneResources list. The bytes found are copied out together with a MIME type chosen by
 * suffix: "/assets/index.js" finds "index_js" and goes out as text/javascript.
 */
#include "editor/PageResources.h"

#include <KolvaneResources.h>

namespace kolvane
{
juce::String mimeTypeForFile (const juce::String& fileName)
{
    static const std::pair<const char*, const char*> types[] = {
        { ".html", "text/html" }, { ".js", "text/javascript" }, { ".css", "text/css" },
        { ".svg", "image/svg+xml" }, { ".png", "image/png" }, { ".json", "application/json" },
    };
    for (const auto& [suffix, type] : types)
        if (fileName.endsWith (suffix))
            return type;
    return "application/octet-stream";
}

std::optional<juce::Span<const std::byte>> findNamedResource (const juce::String& resourceName)
{
    for (int i = 0; i < KolvaneResources::namedResourceListSize; ++i)
    {
        if (resourceName != KolvaneResources::namedResourceList[i])
            continue;
        int size = 0;
        const auto* data = KolvaneResources::getNamedResource (KolvaneResources::namedResourceList[i], size);
        if (data == nullptr)
            return std::nullopt;
        return juce::Span<const std::byte> (reinterpret_cast<const std::byte*> (data), (size_t) size);
    }
    return std::nullopt;
}

std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
{
    juce::String relative;
    if (path.isEmpty() || path == "/")
        relative = "index.html";
    else if (path.containsChar ('/'))
        relative = path.fromFirstOccurrenceOf ("/", false, false);

    auto fileName = relative.containsChar ('/') ? relative.fromLastOccurrenceOf ("/", false, false) : relative;
    // A path that ends in a slash, such as "/assets/", has nothing after its last slash, so the
    // whole remainder "assets/" is looked up instead.
    if (fileName.isEmpty())
        fileName = relative;

    const auto bytes = findNamedResource (fileName.replaceCharacter ('.', '_'));
    if (! bytes.has_value())
        return std::nullopt;
    // The type is taken from the name with its dot; "index_js" would match no suffix.
    return juce::WebBrowserComponent::Resource { std::vector<std::byte> (bytes->begin(), bytes->end()),
                                                 mimeTypeForFile (fileName) };
}
} // namespace kolvane

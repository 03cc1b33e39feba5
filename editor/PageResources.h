#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace kolvane
{
/** The MIME type the web view is told for a file name; by suffix, case-sensitively. */
juce::String mimeTypeForFile (const juce::String& fileName);

/** The bytes of a resource compiled into the plug-in, by exact name ("index_js"), or nothing. */
std::optional<juce::Span<const std::byte>> findNamedResource (const juce::String& resourceName);

/** What the page's origin serves for a request path: only the file name counts, its dots become
    underscores, and "/" is the page document. Unknown names are not found. */
std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);
} // namespace kolvane

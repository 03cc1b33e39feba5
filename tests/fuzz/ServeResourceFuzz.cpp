// Request paths from the web view: only the compiled-in files come back, each with a MIME type.
#include "FuzzHarness.h"
#include "editor/PageResources.h"

using namespace kolvane::fuzzing;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const juce::StringArray names { "index_html", "index_js", "index_css", "factory_presets_json" };
    const auto resource = kolvane::serveResource (textOf (data, size));
    if (! resource.has_value())
        return 0;
    if (resource->mimeType.isEmpty())
        Rig::fail ("a served resource has no MIME type");
    for (const auto& name : names)
        if (const auto bytes = kolvane::findNamedResource (name))
            if (bytes->size() == resource->data.size()
                && std::equal (bytes->begin(), bytes->end(), resource->data.begin()))
                return 0;
    Rig::fail ("a request path served something that is not a page resource");
}

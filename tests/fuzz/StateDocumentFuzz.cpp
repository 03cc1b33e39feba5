// State documents as text (project chunks and user preset files are this XML): whatever the reader
// takes, the document written afterwards must read back to the same document.
#include "FuzzHarness.h"
#include "state/StateDocument.h"

using namespace kolvane::fuzzing;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    if (auto xml = juce::parseXML (textOf (data, size)))
        kolvane::applyStateDocument (r.processor, *xml, true);

    const auto written = kolvane::buildStateDocument (r.processor, true);
    if (! kolvane::applyStateDocument (r.processor, *written, true))
        Rig::fail ("the reader refused the writer's own document");
    const auto rewritten = kolvane::buildStateDocument (r.processor, true);
    if (! written->isEquivalentTo (rewritten.get(), false))
        Rig::fail ("a written document does not read back to itself");

    r.processAndCheck();
    return 0;
}

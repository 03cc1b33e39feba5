// Host chunks of any shape: whatever the processor takes must write back to a chunk that reads back
// to itself, and the audio after it must stay finite.
#include "FuzzHarness.h"

using namespace kolvane::fuzzing;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    r.processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    juce::MemoryBlock written, rewritten;
    r.processor.getStateInformation (written);
    r.processor.setStateInformation (written.getData(), (int) written.getSize());
    r.processor.getStateInformation (rewritten);
    if (written != rewritten)
        Rig::fail ("a written chunk does not read back to itself");

    r.processAndCheck();
    return 0;
}

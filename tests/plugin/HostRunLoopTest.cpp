// The plug-in's part in the host's run loop on Linux, seen from the host's side of the built bundle.
//
// A host that keeps one table of descriptors for all its plug-ins dispatches ready descriptors in
// batches taken from a copy of that table; a descriptor registered on behalf of an instance can then
// be dispatched after the instance (and with it the host's loop object) is gone, when one message of
// the same batch deleted it. An instance without an open editor must therefore leave no descriptor
// with the host, and still get its own messages handled.
#include "plugin/BuiltBundle.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

using namespace kolvane;

namespace
{
/** The descriptors the host's own message loop watches: its message queue, and whatever its run
    loop objects registered on behalf of the plug-ins it hosts. */
std::set<int> hostDescriptors()
{
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    return { fds.begin(), fds.end() };
}

/** Runs the host's message loop until `done` holds, for at most a generous minute. */
bool pumpUntil (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

/** The threads this process has now, as the kernel lists them (a thread is listed until it has
    fully exited). */
int threadCount()
{
    const auto tasks = std::filesystem::directory_iterator ("/proc/self/task");
    return (int) std::distance (std::filesystem::begin (tasks), std::filesystem::end (tasks));
}

/** Lets the host's loop turn until every thread the plug-in started (its timer and message threads,
    which restart and stop again as its last instance goes) has exited, so none is still on its way
    out when the process ends and a leak checker stops the world to look. */
void waitForThePluginsThreadsToExit (int threadsBefore)
{
    // One turn first, so whatever the last message left ready is dispatched as well.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    EXPECT_TRUE (pumpUntil ([&] { return threadCount() <= threadsBefore; }))
        << threadCount() << " threads left, " << threadsBefore << " before the plug-in was loaded";
}

/** Counts the changes the hosted plug-in announced through the host. */
struct ChangeCounter final : juce::AudioProcessorListener
{
    std::atomic<int> parameterInfoChanges { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++parameterInfoChanges;
    }
};

/** Leaves a message in the plug-in's own queue: a restored state is announced to the host later. */
void leaveAPendingMessage (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    plugin.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

} // namespace

TEST (HostRunLoop, anInstanceWithoutAnEditorRegistersNoDescriptorWithTheHostAndStillGetsItsMessagesHandled)
{
    const auto threadsBefore = threadCount();
    const auto before = hostDescriptors();
    auto plugin = test::loadBundle();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (hostDescriptors(), before) << "the instance registered descriptors with the host's loop";

    // The plug-in's queued work still runs on the host's message thread: the restored state's
    // announcement reaches the host.
    ChangeCounter counter;
    plugin->addListener (&counter);
    leaveAPendingMessage (*plugin);
    EXPECT_TRUE (pumpUntil ([&] { return counter.parameterInfoChanges.load() > 0; }));
    plugin->removeListener (&counter);

    plugin.reset();
    EXPECT_EQ (hostDescriptors(), before);
    waitForThePluginsThreadsToExit (threadsBefore);
}

TEST (HostRunLoop, anInstanceDeletedByAHostMessageWhileItsOwnMessagesWaitLeavesTheHostRunning)
{
    // The deleting message and the plug-in's pending one become ready together, as when a host
    // deletes an instance right after creating or changing it.
    const auto threadsBefore = threadCount();
    for (int round = 0; round < 5; ++round)
    {
        auto plugin = test::loadBundle();
        ASSERT_NE (plugin, nullptr);
        leaveAPendingMessage (*plugin);

        bool deleted = false;
        juce::MessageManager::callAsync ([&] { plugin.reset(); deleted = true; });
        ASSERT_TRUE (pumpUntil ([&] { return deleted; }));
        waitForThePluginsThreadsToExit (threadsBefore);
    }
}

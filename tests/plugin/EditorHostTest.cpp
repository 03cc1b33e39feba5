// The editor through the built bundle, in kolvane-render as its host: opening, closing, a host that
// dies with the editor open, and a host that only asks whether there is an editor.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace
{
int openPidFd (pid_t pid)
{
    return (int) syscall (SYS_pidfd_open, pid, 0);
}

/** Milliseconds left until `deadline` (a getMillisecondCounter value), never below zero. */
int msUntil (juce::uint32 deadline)
{
    const auto now = juce::Time::getMillisecondCounter();
    return now >= deadline ? 0 : (int) (deadline - now);
}

/** kolvane-render started on the built bundle, its output read as it comes. */
class RenderTool
{
public:
    RenderTool (juce::StringArray arguments, bool withDisplay)
    {
        arguments.insert (0, KOLVANE_RENDER_TOOL);
        arguments.addArray ({ "--plugin", KOLVANE_TEST_BUNDLE });
        std::vector<std::string> argStrings, envStrings;
        for (const auto& a : arguments)
            argStrings.push_back (a.toStdString());
        for (char** e = environ; *e != nullptr; ++e)
            if (withDisplay || juce::String (*e).startsWith ("DISPLAY=") == false)
                envStrings.emplace_back (*e);

        std::vector<char*> argv, envp;
        for (auto& a : argStrings)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : envStrings)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        int fds[2];
        if (pipe2 (fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 2);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);
        outputFd = fds[0];
        if (pid > 0)
            pidFd = openPidFd (pid);
    }

    ~RenderTool()
    {
        if (pid > 0 && ! exited)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
        if (outputFd >= 0)
            close (outputFd);
        if (pidFd >= 0)
            close (pidFd);
    }

    bool started() const { return pid > 0 && pidFd >= 0; }

    /** Reads output until it contains `text`; false if the tool ends or the time is up first. */
    bool waitForOutput (const juce::String& text, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! output.contains (text))
        {
            pollfd fds[] = { { outputFd, POLLIN, 0 }, { pidFd, POLLIN, 0 } };
            if (poll (fds, 2, msUntil (deadline)) <= 0)
                return false;
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0 && ! readSome())
                return output.contains (text);
            if ((fds[1].revents & POLLIN) != 0)
            {
                drain();
                return output.contains (text);
            }
        }
        return true;
    }

    /** Waits for the tool to end and returns its exit status, or nothing when the time is up. */
    std::optional<int> waitForExit (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (;;)
        {
            pollfd fds[] = { { outputFd, POLLIN, 0 }, { pidFd, POLLIN, 0 } };
            if (poll (fds, 2, msUntil (deadline)) <= 0)
                return std::nullopt;
            if ((fds[0].revents & POLLIN) != 0)
                readSome();
            if ((fds[1].revents & POLLIN) != 0)
                break;
        }
        drain();
        int status = 0;
        waitpid (pid, &status, 0);
        exited = true;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    void killNow()
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
        exited = true;
    }

    pid_t pid = -1;
    juce::String output;

private:
    bool readSome()
    {
        char buffer[4096];
        const auto n = read (outputFd, buffer, sizeof (buffer));
        if (n > 0)
            output += juce::String::fromUTF8 (buffer, (int) n);
        return n > 0;
    }

    /** Whatever output is waiting now; the tool's children may keep the pipe open, so no waiting for its end. */
    void drain()
    {
        const int flags = fcntl (outputFd, F_GETFL);
        fcntl (outputFd, F_SETFL, flags | O_NONBLOCK);
        while (readSome()) {}
        fcntl (outputFd, F_SETFL, flags);
    }

    int outputFd = -1, pidFd = -1;
    bool exited = false;
};

struct ProcessInfo
{
    pid_t pid;
    juce::String name, commandLine;
};

/** A process's arguments, separated by spaces (/proc separates them with NULs, which would end a string). */
juce::String readCommandLine (const juce::File& processFolder)
{
    juce::MemoryBlock bytes;
    processFolder.getChildFile ("cmdline").loadFileAsData (bytes);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (bytes[i] == 0)
            bytes[i] = ' ';
    return bytes.toString();
}

/** Every process below `root`, from /proc. */
std::vector<ProcessInfo> descendantsOf (pid_t root)
{
    std::multimap<pid_t, ProcessInfo> byParent;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto status = entry.getFile().getChildFile ("status").loadFileAsString();
        const auto parent = status.fromFirstOccurrenceOf ("PPid:", false, false).trim().getIntValue();
        const auto name = status.fromFirstOccurrenceOf ("Name:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        const auto commandLine = readCommandLine (entry.getFile());
        byParent.insert ({ parent, { pid, name, commandLine } });
    }

    std::vector<ProcessInfo> found;
    std::vector<pid_t> toVisit { root };
    while (! toVisit.empty())
    {
        const auto parent = toVisit.back();
        toVisit.pop_back();
        const auto [first, last] = byParent.equal_range (parent);
        for (auto it = first; it != last; ++it)
        {
            found.push_back (it->second);
            toVisit.push_back (it->second.pid);
        }
    }
    return found;
}

bool isWebEngine (const ProcessInfo& process)
{
    return process.commandLine.contains ("--juce-gtkwebkitfork-child") || process.name.startsWith ("WebKit");
}

juce::String describe (const std::vector<ProcessInfo>& processes)
{
    juce::StringArray lines;
    for (const auto& p : processes)
        lines.add (juce::String (p.pid) + " " + p.name + " " + p.commandLine.substring (0, 120));
    return lines.joinIntoString ("\n");
}

/** Waits until each of `processes` has ended, and reaps those that came to this test; returns the
    ones still running at the deadline. */
std::vector<ProcessInfo> stillRunningAfter (const std::vector<ProcessInfo>& processes, juce::uint32 deadline)
{
    std::vector<ProcessInfo> running;
    for (const auto& process : processes)
    {
        const int fd = openPidFd (process.pid);
        if (fd < 0)
            continue; // gone already
        pollfd ended { fd, POLLIN, 0 };
        const bool endedInTime = poll (&ended, 1, msUntil (deadline)) == 1;
        close (fd);
        if (! endedInTime)
            running.push_back (process);
        else
            waitpid (process.pid, nullptr, WNOHANG);
    }
    return running;
}

/** Processes that the tools left behind come to this test (a subreaper), so it can wait for them. */
struct EditorThroughTheBundle : public ::testing::Test
{
    static void SetUpTestSuite() { prctl (PR_SET_CHILD_SUBREAPER, 1); }

    /** The web engine processes left over once the tool has gone, waiting up to `ms` for them to end. */
    static std::vector<ProcessInfo> webEnginesLeftAfter (int ms)
    {
        std::vector<ProcessInfo> engines;
        for (const auto& process : descendantsOf (getpid()))
            if (isWebEngine (process))
                engines.push_back (process);
        return stillRunningAfter (engines, juce::Time::getMillisecondCounter() + (juce::uint32) ms);
    }

    static std::vector<double> closeTimes (const juce::String& output)
    {
        std::vector<double> times;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("editor: closed in "))
                times.push_back (line.fromFirstOccurrenceOf ("closed in ", false, false).getDoubleValue());
        return times;
    }
};

// A host killed outright never closes the pipe to the web engine's process itself; the process
// must notice and end rather than spin on a pipe that only ever says "end of file".
TEST_F (EditorThroughTheBundle, killingTheHostWithTheEditorOpenLeavesNoWebEngineRunningAfterTwoSeconds)
{
    RenderTool host ({ "--editor", "600" }, true);
    ASSERT_TRUE (host.started());
    ASSERT_TRUE (host.waitForOutput ("page shown", 120000)) << host.output;

    const auto engines = [&]
    {
        std::vector<ProcessInfo> found;
        for (const auto& process : descendantsOf (host.pid))
            if (isWebEngine (process))
                found.push_back (process);
        return found;
    }();
    ASSERT_FALSE (engines.empty()) << describe (descendantsOf (host.pid));

    host.killNow();
    const auto left = stillRunningAfter (engines, juce::Time::getMillisecondCounter() + 2000);
    EXPECT_TRUE (left.empty()) << "still running 2 s after the host died:\n" << describe (left);
    for (const auto& process : left)
        kill (process.pid, SIGKILL);
}

// Each round shows the page before it closes; closing must not wait for the web engine to end, and
// nothing of it may outlive the host.
TEST_F (EditorThroughTheBundle, openingShowingAndClosingTenTimesLeavesNothingBehind)
{
    RenderTool host ({ "--cycles", "10", "--editor", "0.5" }, true);
    ASSERT_TRUE (host.started());
    const auto status = host.waitForExit (600000);
    ASSERT_TRUE (status.has_value()) << host.output;
    EXPECT_EQ (*status, 0) << host.output;
    EXPECT_TRUE (host.output.contains ("cycles: 10 completed")) << host.output;

    int pagesShown = 0;
    for (const auto& line : juce::StringArray::fromLines (host.output))
        pagesShown += line.startsWith ("editor: page shown after ") ? 1 : 0;
    EXPECT_EQ (pagesShown, 10) << host.output;

    const auto times = closeTimes (host.output);
    ASSERT_EQ (times.size(), 10u) << host.output;
    for (const auto ms : times)
        EXPECT_LT (ms, 100.0) << "closing waited on the web engine:\n" << host.output;

    const auto left = webEnginesLeftAfter (5000);
    EXPECT_TRUE (left.empty()) << describe (left);
}

// Hosts create a view without showing it to learn whether there is an editor, headless ones too.
TEST_F (EditorThroughTheBundle, askingForAnEditorWithoutShowingItStartsNoWebEngine)
{
    RenderTool host ({ "--info" }, false);
    ASSERT_TRUE (host.started());
    const auto status = host.waitForExit (60000);
    ASSERT_TRUE (status.has_value()) << host.output;
    EXPECT_EQ (*status, 0) << host.output;
    EXPECT_TRUE (host.output.contains ("\"hasEditor\": true")) << host.output;
    // A web engine started without a display says so on the way out.
    EXPECT_FALSE (host.output.containsIgnoreCase ("gtk")) << host.output;
    EXPECT_FALSE (host.output.containsIgnoreCase ("display")) << host.output;
}

// The host's run loop hands the plug-in's descriptors to the plug-in while it dispatches; opening and
// closing editors again and again must never make the plug-in change those registrations there.
TEST_F (EditorThroughTheBundle, twentyOpenProcessCloseCyclesKeepTheHostRunning)
{
    RenderTool host ({ "--cycles", "20", "--editor" }, true);
    ASSERT_TRUE (host.started());
    const auto status = host.waitForExit (600000);
    ASSERT_TRUE (status.has_value()) << host.output;
    EXPECT_EQ (*status, 0) << host.output;
    EXPECT_TRUE (host.output.contains ("cycles: 20 completed")) << host.output;
    EXPECT_TRUE (webEnginesLeftAfter (5000).empty());
}
} // namespace

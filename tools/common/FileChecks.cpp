/*
 * Checks paths before a tool uses them and gives each refusal as a phrase that can follow the path
 * in an error line, an empty string meaning no objection. Each check returns at its first match,
 * so the order of the tests decides which reason the user sees. Both write checks pass the parent
 * folder to one shared helper when the path itself raises no objection.
 */
#include "FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kolvane::tools
{
juce::String whyNotReadable (const juce::File& file)
{
    if (file.isDirectory())
        return "is a folder, not a file";
    if (! file.exists())
        return "does not exist";
    if (! file.existsAsFile())
        return "is not a regular file";
    if (::access (file.getFullPathName().toRawUTF8(), R_OK) != 0)
        return "cannot be read (permission denied)";
    if (file.getSize() == 0)
        return "is empty";
    // Opening can still fail after the permission test passes, so the stream's own status has the
    // last word.
    if (juce::FileInputStream stream (file); ! stream.openedOk())
        return "cannot be opened: " + stream.getStatus().getErrorMessage();
    return {};
}

namespace
{
juce::String whyNotAFolderToWriteIn (const juce::File& folder)
{
    if (! folder.exists())
        return "its folder " + folder.getFullPathName() + " does not exist";
    if (! folder.isDirectory())
        return folder.getFullPathName() + " is a file, not a folder";
    // Creating a file in a folder takes search permission as well as write permission.
    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        return "its folder " + folder.getFullPathName() + " is not writable";
    return {};
}
} // namespace

juce::String whyNotWritable (const juce::File& file)
{
    if (file.isDirectory())
        return "is a folder, not a file";
    // A missing file skips this test, because access would fail on it; its folder then decides.
    if (file.exists() && ::access (file.getFullPathName().toRawUTF8(), W_OK) != 0)
        return "is not writable";
    return whyNotAFolderToWriteIn (file.getParentDirectory());
}

juce::String whyNotWritableFolder (const juce::File& folder)
{
    if (folder.existsAsFile())
        return "is a file, not a folder";
    if (folder.isDirectory())
        return ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0 ? "is not writable" : "";
    // Just one missing level is accepted: for a/b/c with b missing, the answer is that folder b
    // does not exist.
    return whyNotAFolderToWriteIn (folder.getParentDirectory());
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat sa {}, sb {};
    // Inode numbers repeat across devices, so both fields must match. A failed stat gives false.
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
           && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

juce::String fileProblem (const juce::File& file, const juce::String& reason)
{
    return file.getFullPathName() + ": " + reason;
}
} // namespace kolvane::tools

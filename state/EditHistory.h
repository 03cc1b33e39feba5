#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

namespace kolvane
{
/** One stored setting as it was before and after an edit, written as the page event that sets it
    (event name and payload), so that undoing and redoing take the same path as the edit itself. */
struct SettingChange
{
    juce::String event;
    juce::var before, after;
};

/** Which preset the plug-in says it is playing, and whether it has been changed since. */
struct PresetIdentity
{
    juce::String presetId;
    bool dirty = false;
};

/** One undoable step: a name the user recognises ("Filter Cutoff", "Randomise Cutoff") and every
    setting it changed, in the order they changed. */
struct EditStep
{
    juce::String name;
    std::vector<SettingChange> changes;
    PresetIdentity identityBefore, identityAfter;
    /** The pattern of the bank the page edited: its step edits go back to that pattern. */
    int editedPattern = 0;
};

/** The user's edits of one plug-in instance, newest last, with the steps undone so far waiting to be
    redone. It lives as long as the processor (not the editor) and is never part of the state
    document. Message thread only. */
class EditHistory
{
public:
    static constexpr size_t defaultLimit = 200;

    explicit EditHistory (size_t limit = defaultLimit) : maximumSteps (juce::jmax ((size_t) 1, limit)) {}

    /** Adds a step; a new edit drops whatever was waiting to be redone, and the oldest step goes once
        there are more than the limit. A step that changes nothing is not kept. */
    void add (EditStep step);

    bool canUndo() const noexcept { return ! done.empty(); }
    bool canRedo() const noexcept { return ! undone.empty(); }
    /** The name of the step the next undo or redo would take back or bring back; empty if none. */
    juce::String undoName() const { return canUndo() ? done.back().name : juce::String(); }
    juce::String redoName() const { return canRedo() ? undone.back().name : juce::String(); }

    /** Moves the newest step over to the redo side and returns it, for the caller to apply its
        `before` values; null when there is nothing to undo. */
    const EditStep* takeUndo();
    /** Moves the step undone last back and returns it, for the caller to apply its `after` values. */
    const EditStep* takeRedo();

    void clear();

    size_t undoDepth() const noexcept { return done.size(); }
    size_t redoDepth() const noexcept { return undone.size(); }

private:
    size_t maximumSteps;
    std::deque<EditStep> done, undone;
};
} // namespace kolvane

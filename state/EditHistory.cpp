/*
 * Moves each edit step between two deques, so it waits in either `done` or `undone`.
 */
#include "state/EditHistory.h"

namespace kolvane
{
void EditHistory::add (EditStep step)
{
    if (step.changes.empty())
        return;
    undone.clear();
    done.push_back (std::move (step));
    while (done.size() > maximumSteps)
        done.pop_front();
}

const EditStep* EditHistory::takeUndo()
{
    if (done.empty())
        return nullptr;
    undone.push_back (std::move (done.back()));
    done.pop_back();
    // The pointer refers to the step inside `undone`, so use it before the history changes again.
    return &undone.back();
}

const EditStep* EditHistory::takeRedo()
{
    if (undone.empty())
        return nullptr;
    done.push_back (std::move (undone.back()));
    undone.pop_back();
    return &done.back();
}

void EditHistory::clear()
{
    done.clear();
    undone.clear();
}
} // namespace kolvane

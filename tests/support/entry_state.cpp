/*
 * Wraps LookAtEntry so that a missing entry fails the test without ending it.
 */
#include "support/entry_state.h"

#include <gtest/gtest.h>

EntryState StateOf(const fs::path& path)
{
    EntryState state;
    EXPECT_TRUE(LookAtEntry(path, state)) << "no entry " << path;
    return state;
}

unsigned ModeOf(const fs::path& path) { return StateOf(path).Mode; }

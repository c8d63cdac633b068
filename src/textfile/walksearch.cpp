// The searches of the one pass (linewalk.h): the walk looks only at the lines that
// hold what a match needs, found in whole windows at once.
#include <algorithm>

#include "textfile/linewalk.h"
#include "textfile/scanners.h"
#include "textfile/walkstate.h"

bool NextMatchingLine(LineTest& test, WalkLine& line)
{
    if (test.Need == LineNeed::Nothing || TheWalk.EmptyText) {
        while (NextWalkLine(line))
            if (WalkLineMatches(test, line))
                return true;
        return false;
    }
    TuneLineTest(test, TheWalk.Buffer.get(), TheWalk.Buffer.get() + TheWalk.End);
    // Only the lines that hold what a matching line must hold are compared.
    for (;;) {
        if (!ReachLine(line))
            return false;
        if (!line.Held) {
            if (test.Need != LineNeed::NoLine && WalkLineMatches(test, line))
                return true;
            continue;
        }
        const char* buffer = TheWalk.Buffer.get();
        const char* found = FindLineNeed(test, buffer + TheWalk.Cursor, buffer + TheWalk.End);
        if (found == buffer + TheWalk.End) {
            TheWalk.Cursor = TheWalk.End;
            continue;
        }
        TakeLine(LineStartBefore(TheWalk.Cursor, static_cast<std::size_t>(found - buffer)), line);
        if (LineMatches(test, line.Text))
            return true;
    }
}

bool NextLineWithText(TextSearch& search, WalkLine& line, std::uint64_t& at)
{
    // Each occurrence lies inside one line, and the first one after the lines
    // already looked at is the first one of its line.
    bool canOccur = search.Text.find_first_of("\r\n") == std::string::npos;
    TuneSearch(search, TheWalk.Buffer.get(), TheWalk.Buffer.get() + TheWalk.End);
    for (;;) {
        if (!ReachLine(line))
            return false;
        if (!line.Held) {
            if (canOccur && SearchByPieces(line, search, at))
                return true;
            continue;
        }
        const char* buffer = TheWalk.Buffer.get();
        const char* found =
            canOccur ? FindSearchText(search, buffer + TheWalk.Cursor, buffer + TheWalk.End) : buffer + TheWalk.End;
        if (found == buffer + TheWalk.End) {
            TheWalk.Cursor = TheWalk.End;
            continue;
        }
        auto place = static_cast<std::size_t>(found - buffer);
        std::size_t start = LineStartBefore(TheWalk.Cursor, place);
        at = place - start;
        TakeLine(start, line);
        return true;
    }
}

bool NextLineForFinders(LineFinder* finders, std::size_t count, WalkLine& line)
{
    for (;;) {
        if (!ReachLine(line))
            return false;
        if (!line.Held)
            return true;
        const char* buffer = TheWalk.Buffer.get();
        std::uint64_t from = TheWalk.Offset + TheWalk.Cursor;
        std::uint64_t windowEnd = TheWalk.Offset + TheWalk.End;
        std::uint64_t first = windowEnd;
        for (std::size_t i = 0; i < count; ++i) {
            LineFinder& finder = finders[i];
            if (!finder.Active)
                continue;
            // A place found before stays good while it is ahead of the cursor in the same window.
            if (finder.WindowEnd != windowEnd || finder.Found < from) {
                const char* start = buffer + TheWalk.Cursor;
                const char* end = buffer + TheWalk.End;
                const char* found = end;
                if (finder.Test != nullptr) {
                    LineTest& test = *finder.Test;
                    if (test.Need == LineNeed::Nothing) {
                        found = start;
                    } else if (test.Need != LineNeed::NoLine) {
                        TuneLineTest(test, buffer, end);
                        found = FindLineNeed(test, start, end);
                    }
                } else {
                    TextSearch& search = *finder.Search;
                    TuneSearch(search, buffer, end);
                    found = FindSearchText(search, start, end);
                }
                finder.Found = TheWalk.Offset + static_cast<std::uint64_t>(found - buffer);
                finder.WindowEnd = windowEnd;
            }
            first = std::min(first, finder.Found);
        }
        if (first == windowEnd) {
            TheWalk.Cursor = TheWalk.End;
            continue;
        }
        TakeLine(LineStartBefore(TheWalk.Cursor, static_cast<std::size_t>(first - TheWalk.Offset)), line);
        return true;
    }
}

/*
 * Turns the changes of each further edit, whose offsets count in the contents made by the edits
 * before it, into changes of the previous file. The first join just moves Changes into Joined and
 * sets FirstSize; a later one lays Joined out as parts, cuts the latest changes through them and
 * folds the outcome back into Joined.
 */
#include "textfile/changes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "textfile/changestate.h"

namespace {

// A part of the text that the edits so far made: a stretch of the previous file,
// or bytes that they wrote.
struct Part {
    bool Kept;
    std::uint64_t From;
    std::uint64_t To;
    std::string Bytes;
};

std::uint64_t PartSize(const Part& part) { return part.Kept ? part.To - part.From : part.Bytes.size(); }

// Moves the written bytes out of Joined, so the caller has to rebuild it afterwards.
std::vector<Part> JoinedParts()
{
    std::vector<Part> parts;
    std::uint64_t at = 0;
    for (Change& change : Joined) {
        if (change.From > at)
            parts.push_back(Part{true, at, change.From, {}});
        if (!change.Bytes.empty())
            parts.push_back(Part{false, 0, 0, std::move(change.Bytes)});
        at = change.To;
    }
    if (at < FirstSize)
        parts.push_back(Part{true, at, FirstSize, {}});
    return parts;
}

// The latest edit's changes made on the parts: the parts of its new contents.
std::vector<Part> ChangedParts(const std::vector<Part>& source)
{
    std::vector<Part> result;
    std::size_t index = 0;
    std::uint64_t within = 0;
    // Walks size bytes on from index and within, copying them or skipping them; a part may be
    // split between calls.
    auto pass = [&](std::uint64_t size, bool keep) {
        while (size > 0 && index < source.size()) {
            const Part& part = source[index];
            std::uint64_t step = std::min(PartSize(part) - within, size);
            if (keep && part.Kept)
                result.push_back(Part{true, part.From + within, part.From + within + step, {}});
            else if (keep)
                result.push_back(Part{false, 0, 0, part.Bytes.substr(within, step)});
            within += step;
            size -= step;
            if (within == PartSize(part)) {
                ++index;
                within = 0;
            }
        }
    };
    std::uint64_t at = 0;
    for (Change& change : Changes) {
        pass(change.From - at, true);
        pass(change.To - change.From, false);
        if (!change.Bytes.empty())
            result.push_back(Part{false, 0, 0, std::move(change.Bytes)});
        at = change.To;
    }
    // The largest size takes whatever is left, as the walk stops when the parts run out.
    pass(static_cast<std::uint64_t>(-1), true);
    return result;
}

}  // namespace

void JoinRecordedChanges(std::uint64_t sourceSize)
{
    if (!Recording())
        return;
    // A cut-off tail becomes a deletion, recorded before Changes is used; NoEnd is the largest
    // value and never passes this test.
    if (TextEnd < sourceSize)
        RecordChange(TextEnd, sourceSize, {});
    TextEnd = NoEnd;
    if (!Joining) {
        Joined = std::move(Changes);
        FirstSize = sourceSize;
        Joining = true;
    } else {
        std::vector<Part> parts = ChangedParts(JoinedParts());
        Joined.clear();
        std::uint64_t at = 0;
        std::string written;
        // With FirstSize 10, Joined {2, 4, "abc"} and a new change {3, 6, "X"}, the parts are [0,
        // 2), "a", "X", [5, 10), which fold into {2, 5, "aX"}.
        for (Part& part : parts) {
            if (!part.Kept) {
                written += part.Bytes;
                continue;
            }
            if (part.From > at || !written.empty())
                Joined.push_back(Change{at, part.From, std::move(written)});
            written.clear();
            at = part.To;
        }
        if (at < FirstSize || !written.empty())
            Joined.push_back(Change{at, FirstSize, std::move(written)});
    }
    Changes.clear();
}

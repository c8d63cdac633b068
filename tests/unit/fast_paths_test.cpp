// The routines that take whole pieces of text at once instead of a byte or a line
// at a time must give exactly what the plain way gives: each is checked here
// against a simple model of its result.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/runstate.h"
#include "textfile/failure.h"
#include "support/e2e.h"
#include "textfile/matching.h"
#include "textfile/text.h"
#include "textfile/textfile.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

// What a line-by-line copy writes: the text up to a SUB, split at CR LF, CR and
// LF, each line ended with LF when the first line end is a lone LF, else CR LF.
std::string LineByLine(const std::string& bytes)
{
    std::string_view text(bytes.data(), std::min(bytes.size(), bytes.find('\x1A')));
    auto lineEndFrom = [&text](std::size_t at) {
        while (at < text.size() && text[at] != '\r' && text[at] != '\n')
            ++at;
        return at;
    };
    std::size_t first = lineEndFrom(0);
    std::string_view end = first < text.size() && text[first] == '\n' ? "\n" : "\r\n";
    std::string copy;
    copy.reserve(text.size() + text.size() / 8 + 2);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t found = lineEndFrom(at);
        if (found == text.size()) {
            copy.append(text.substr(at)).append(end);
            break;
        }
        copy.append(text.substr(at, found - at)).append(end);
        at = found + 1;
        if (text[found] == '\r' && at < text.size() && text[at] == '\n')
            ++at;
    }
    return copy;
}

// A small generator of its own, so that the cases are the same on every run.
struct Numbers {
    std::uint32_t State = 12345;
    std::uint32_t Next(std::uint32_t below)
    {
        State = State * 1103515245u + 12345u;
        return (State >> 16) % below;
    }
};

std::string RandomText(Numbers& numbers, std::size_t size, const std::string& alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(alphabet[numbers.Next(static_cast<std::uint32_t>(alphabet.size()))]);
    return text;
}

void SetTargetRights()
{
    TargetInfo = OsFileInfo{};
    TargetInfo.IsRegular = true;
    TargetInfo.Mode = 0600;
    TargetInfo.Owner = static_cast<std::uint32_t>(geteuid());
    TargetInfo.Group = static_cast<std::uint32_t>(getegid());
}

}  // namespace

TEST(FindLineEnd, FindsTheFirstCrOrLfAtEveryPlace)
{
    // Every place in and around the blocks of sixteen bytes that the search takes at once.
    for (std::size_t size = 0; size <= 40; ++size) {
        for (std::size_t place = 0; place <= size; ++place) {
            for (char endByte : {'\r', '\n'}) {
                // Other control bytes are no line ends.
                std::string text(size, 'x');
                for (std::size_t i = 0; i < size && i < 3; ++i)
                    text[i] = "\t\x0B\x0C"[i];
                if (place < size)
                    text[place] = endByte;
                const char* found = FindLineEnd(text.data(), text.data() + text.size());
                EXPECT_EQ(static_cast<std::size_t>(found - text.data()), place)
                    << "size " << size << ", line end at " << place;
            }
        }
    }
}

TEST(FindSearchText, FindsTheLeftmostOccurrenceAsAPlainSearchDoes)
{
    // Many short texts over a small alphabet, so that near misses, overlaps and
    // occurrences at both ends come up often.
    Numbers numbers;
    const std::string alphabet = "aAbB x\r";
    for (int round = 0; round < 20000; ++round) {
        std::string text = RandomText(numbers, numbers.Next(24), alphabet);
        bool fold = numbers.Next(2) == 1;
        std::string what = RandomText(numbers, numbers.Next(5), alphabet);
        if (fold)
            what = UpperText(what);
        TextSearch search;
        PrepareSearch(search, what, fold);
        std::string searched = fold ? UpperText(text) : text;
        std::size_t expected = what.empty() ? std::string::npos : searched.find(what);
        const char* end = text.data() + text.size();
        const char* found = FindSearchText(search, text.data(), end);
        std::size_t got = found == end ? std::string::npos : static_cast<std::size_t>(found - text.data());
        ASSERT_EQ(got, expected) << "[" << what << "] in [" << text << "]" << (fold ? " folded" : "");
    }
}

TEST(CopyTextFile, CopiesLargeFilesAsALineByLineCopyWouldAndKeepsTheBytesOnlyWhenTheyAreTheSame)
{
    // Each case stands at the end of a long run of good lines, at several places
    // around the end of the reader's first buffer, so that a piece that is copied
    // as it stands ends on every side of the odd byte.
    struct Case {
        const char* Name;
        std::string Tail;
    };
    const Case cases[] = {
        {"all good", "a\r\nb\r\n"},
        {"no final line end", "a\r\nb"},
        {"lone CR", "a\rb\r\n"},
        {"lone CR at the end", "a\r"},
        {"lone LF", "a\nb\r\n"},
        {"CR CR LF", "a\r\r\nb\r\n"},
        {"SUB", "a\r\n\x1A" "b\r\n"},
        {"empty lines", "\r\n\r\n"},
    };
    ScratchDir dir;
    SetTargetRights();
    for (const Case& c : cases) {
        for (bool lfFile : {false, true}) {
            for (std::size_t shift = 0; shift < 4; ++shift) {
                std::string good = std::string(60, 'g') + (lfFile ? "\n" : "\r\n");
                // In a file of LF lines the case has LF where it has CR LF.
                std::string tail;
                for (std::size_t i = 0; i < c.Tail.size(); ++i)
                    if (!lfFile || c.Tail[i] != '\r' || i + 1 == c.Tail.size() || c.Tail[i + 1] != '\n')
                        tail.push_back(c.Tail[i]);
                std::string source;
                source.reserve(MiB + 16);
                while (source.size() + good.size() <= MiB - shift)
                    source += good;
                source.append(MiB - shift - source.size(), 'z');
                source += tail;
                WriteBytes(dir / "from", source);
                for (bool keep : {false, true}) {
                    std::string failure;
                    FileText kept;
                    ASSERT_TRUE(CopyTextFile((dir / "from").string(), (dir / "to").string(), "F", "T", failure,
                                             keep ? &kept : nullptr));
                    std::string copy = ReadBytes(dir / "to");
                    std::string expected = LineByLine(source);
                    EXPECT_TRUE(copy == expected) << c.Name << (lfFile ? ", LF file" : "") << ", shift " << shift
                                                  << (keep ? ", kept" : "") << ": copy of " << copy.size()
                                                  << " bytes, expected " << expected.size();
                    if (keep) {
                        bool same = expected == source;
                        ASSERT_EQ(kept.Text != nullptr, same) << c.Name << ", shift " << shift;
                        EXPECT_EQ(kept.AsWritten, same) << c.Name << ", shift " << shift;
                        if (same) {
                            EXPECT_TRUE(std::string(kept.Text, kept.Size) == source) << c.Name;
                        }
                        ReleaseFileText(kept);
                    }
                }
            }
        }
    }
}

TEST(ReadWholeFile, ALargeFileCutShortWhileInMemoryEndsTheRunWithTheTargetPutBack)
{
    // A large file is taken in by mapping it; bytes that another program cuts off
    // meanwhile cannot be read. The run ends as for a read error, after the target
    // has been put back from its hold file.
    ScratchDir dir;
    const std::string text(3 * MiB, 'a');
    WriteBytes(dir / "DATA.GET", text);
    EXPECT_EXIT(
        {
            TextFile file;
            if (!OpenForRead(file, (dir / "DATA.GET").string()) || OsHandleInfo(file.Handle, TargetInfo) != 0)
                std::_Exit(1);
            FileText whole;
            ReadWholeFile(file, whole);
            if (whole.Size != text.size() || whole.Text[whole.Size - 1] != 'a')
                std::_Exit(2);
            // The run without second names: the target went to its hold name.
            if (OsOpenDirectory(dir.Path.string(), TargetDirHandle) != 0)
                std::_Exit(5);
            HoldLeaf = "DATA.GET";
            TargetLeaf = "DATA.TXT";
            Stage = RewriteStage::HoldTaken;
            if (truncate((dir / "DATA.GET").c_str(), 0) != 0)
                std::_Exit(3);
            volatile char last = whole.Text[whole.Size - 1];
            (void)last;
            std::_Exit(4);
        },
        testing::ExitedWithCode(162), "");
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{{"DATA.TXT", ""}}));
}

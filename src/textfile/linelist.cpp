#include "textfile/linelist.h"

#include <cstring>
#include <memory>

#include "driver/runstate.h"
#include "log/log.h"
#include "textfile/failure.h"

std::vector<LineNode> LineNodes;
std::uint32_t Head = NoLine;
std::uint32_t Tail = NoLine;
LineEnd LoadedLineEnd = LineEnd::CrLf;

namespace {

constexpr std::size_t BlockSize = 1 << 20;
constexpr std::size_t ReadChunk = 16 << 20;

std::unique_ptr<char[]> FileBytes;
std::vector<std::unique_ptr<char[]>> TextBlocks;
char* BlockFree = nullptr;
std::size_t BlockLeft = 0;

std::uint32_t TextLength(std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        OnNoMemory();
    return static_cast<std::uint32_t>(size);
}

std::size_t CountByte(const char* from, const char* end, char c)
{
    std::size_t count = 0;
    while (from < end) {
        auto* found = static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
        if (!found)
            break;
        ++count;
        from = found + 1;
    }
    return count;
}

void AppendLine(std::string_view text, bool first)
{
    if (first) {
        SetLineText(Head, text);
        return;
    }
    std::uint32_t line = NewLine(text);
    LineNodes[line].Prev = Tail;
    LineNodes[Tail].Next = line;
    Tail = line;
}

}  // namespace

void InitLines()
{
    LineNodes.clear();
    LineNodes.push_back(LineNode{"", 0, NoLine, NoLine});
    Head = 0;
    Tail = 0;
}

std::string_view KeepText(std::string_view text)
{
    if (text.empty())
        return {};
    if (text.size() > BlockLeft) {
        std::size_t size = text.size() > BlockSize / 4 ? text.size() : BlockSize;
        TextBlocks.push_back(std::make_unique<char[]>(size));
        BlockFree = TextBlocks.back().get();
        BlockLeft = size;
    }
    char* copy = BlockFree;
    std::memcpy(copy, text.data(), text.size());
    BlockFree += text.size();
    BlockLeft -= text.size();
    return {copy, text.size()};
}

void SetLineText(std::uint32_t line, std::string_view keptText)
{
    LineNodes[line].Text = keptText.data();
    LineNodes[line].Length = TextLength(keptText.size());
}

std::uint32_t NewLine(std::string_view keptText)
{
    if (LineNodes.size() >= NoLine)
        OnNoMemory();
    LineNodes.push_back(LineNode{keptText.data(), TextLength(keptText.size()), NoLine, NoLine});
    return static_cast<std::uint32_t>(LineNodes.size() - 1);
}

void LoadLines()
{
    // The whole file is read into one block; the lines are the pieces between its
    // line ends, and nothing is copied again.
    OsFileInfo info;
    CheckStep(OsHandleInfo(WorkFile.Handle, info), PlaceFileInfo);
    std::size_t capacity = static_cast<std::size_t>(info.Size) + 1;
    FileBytes = std::make_unique<char[]>(capacity);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            auto larger = std::make_unique<char[]>(capacity * 2);
            std::memcpy(larger.get(), FileBytes.get(), size);
            FileBytes = std::move(larger);
            capacity *= 2;
        }
        CheckInterrupt();
        std::size_t want = capacity - size < ReadChunk ? capacity - size : ReadChunk;
        std::size_t got = 0;
        CheckStep(OsRead(WorkFile.Handle, FileBytes.get() + size, want, got), PlaceRead);
        if (got == 0)
            break;
        size += got;
    }
    CloseFile(WorkFile);

    const char* text = FileBytes.get();
    const char* end = text + size;
    if (auto* sub = static_cast<const char*>(std::memchr(text, SubChar, size)))
        end = sub;
    LoadedLineEnd = LineEndOf(std::string_view(text, static_cast<std::size_t>(end - text)));
    LineNodes.reserve(CountByte(text, end, '\n') + CountByte(text, end, '\r') + 4);

    const char* nextCr = nullptr;
    const char* nextLf = nullptr;
    bool first = true;
    const char* from = text;
    while (from < end) {
        const char* found = FindLineEnd(from, end, nextCr, nextLf);
        AppendLine(std::string_view(from, static_cast<std::size_t>(found - from)), first);
        first = false;
        if (found == end)
            break;
        from = found + 1;
        if (*found == '\r' && from < end && *from == '\n')
            ++from;
    }
}

void SaveLines()
{
    if (!OpenForWrite(WorkFile, TargetPath))
        EndEditFailed("TALVORN: Error opening file for output. Filename = " + FileName);
    WorkFile.WriteEnd = LoadedLineEnd;
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next)
        WriteTextLine(WorkFile, LineText(line));
    CommitFile(WorkFile, true);
    FileUnchanged = false;
}

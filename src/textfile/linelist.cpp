#include "textfile/linelist.h"

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/runstate.h"
#include "log/log.h"
#include "textfile/failure.h"

std::vector<LineNode> LineNodes;
std::uint32_t Head = NoLine;
std::uint32_t Tail = NoLine;
LineEnd LoadedLineEnd = LineEnd::CrLf;

namespace {

constexpr std::size_t BlockSize = 1 << 20;
constexpr std::size_t InterruptStretch = 1 << 20;  // how much text a walk takes between looks for an interruption

FileText FileBytes;
const char* LoadedText = nullptr;  // the text of the file as loaded, up to a SUB
const char* LoadedEnd = nullptr;
std::vector<std::unique_ptr<char[]>> TextBlocks;
char* BlockFree = nullptr;
std::size_t BlockLeft = 0;

std::uint32_t TextLength(std::size_t size)
{
    if (size > 0xFFFFFFFFu)
        OnNoMemory();
    return static_cast<std::uint32_t>(size);
}

// How many bytes of [from, end) are CR or LF: at least as many as there are lines
// less one.
std::size_t CountLineEndBytes(const char* from, const char* end)
{
    std::size_t count = 0;
#if defined(__SSE2__)
    // Byte-wide counters in a vector, summed up before any of them can overflow.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        __m128i counters = _mm_setzero_si128();
        for (int round = 0; round < 255 && end - from >= 16; ++round, from += 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            counters = _mm_sub_epi8(counters, _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
        }
        __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; from < end; ++from)
        count += static_cast<std::size_t>((*from == '\r') | (*from == '\n'));
    return count;
}

// A line after the last one; the first line of the file goes into the head node.
inline void AppendLine(std::string_view text, bool first)
{
    if (first) {
        SetLineText(Head, text);
        return;
    }
    auto line = static_cast<std::uint32_t>(LineNodes.size());
    if (line == NoLine)
        OnNoMemory();
    LineNodes.push_back(LineNode{text.data(), TextLength(text.size()), Tail, NoLine});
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
        TextBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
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

// Takes in all of WorkFile and notes where its text ends and which line end it uses.
void LoadText()
{
    ReadWholeFile(WorkFile, FileBytes);

    const char* text = FileBytes.Text;
    const char* end = text + FileBytes.Size;
    if (auto* sub = static_cast<const char*>(std::memchr(text, SubChar, FileBytes.Size)))
        end = sub;
    LoadedText = text;
    LoadedEnd = end;
    LoadedLineEnd = LineEndOf(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void LoadLines()
{
    // The whole file is taken in at once; the lines are the pieces between its
    // line ends, and nothing is copied again.
    LoadText();
    const char* text = LoadedText;
    const char* end = LoadedEnd;
    LineNodes.reserve(CountLineEndBytes(text, end) + 4);
    OsPreferLargePages(LineNodes.data(), LineNodes.capacity() * sizeof(LineNode));

    // The line ends are found 64 bytes at a time, as bits; each line is the piece
    // from the end of the one before it up to the next bit.
    bool first = true;
    const char* from = text;
    for (const char* block = text; block < end; block += 64) {
        if (static_cast<std::size_t>(block - text) % InterruptStretch == 0)
            CheckInterrupt();
        for (std::uint64_t bits = LineEndBits(block, end); bits != 0; bits &= bits - 1) {
            const char* found = block + std::countr_zero(bits);
            if (found < from)
                continue;  // the LF of a CR LF
            AppendLine(std::string_view(from, static_cast<std::size_t>(found - from)), first);
            first = false;
            from = found + 1;
            if (*found == '\r' && from < end && *from == '\n')
                ++from;
        }
    }
    if (from < end)
        AppendLine(std::string_view(from, static_cast<std::size_t>(end - from)), first);
}

void SaveLines()
{
    if (!OpenForWrite(WorkFile, TargetPath))
        EndEditFailed("TALVORN: Error opening file for output. Filename = " + FileName);
    WorkFile.WriteEnd = LoadedLineEnd;
    bool lf = LoadedLineEnd == LineEnd::Lf;
    std::size_t endSize = lf ? 1 : 2;
    // Lines that still stand in the loaded text, one after the other and each
    // followed there by the line end that is written, go out as one piece.
    const char* pieceFrom = nullptr;
    const char* pieceEnd = nullptr;
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next) {
        std::string_view text = LineText(line);
        const char* after = text.data() + text.size();
        bool asLoaded = (text.data() == pieceEnd && pieceEnd != nullptr) ||
                        (std::less_equal<const char*>()(LoadedText, text.data()) &&
                         std::less_equal<const char*>()(after, LoadedEnd));
        asLoaded = asLoaded && static_cast<std::size_t>(LoadedEnd - after) >= endSize &&
                   (lf ? after[0] == '\n' : after[0] == '\r' && after[1] == '\n');
        if (asLoaded && text.data() == pieceEnd && pieceEnd != nullptr) {
            pieceEnd = after + endSize;
            continue;
        }
        if (pieceEnd != nullptr)
            WriteBytes(WorkFile, std::string_view(pieceFrom, static_cast<std::size_t>(pieceEnd - pieceFrom)));
        pieceFrom = nullptr;
        pieceEnd = nullptr;
        if (asLoaded) {
            pieceFrom = text.data();
            pieceEnd = after + endSize;
        } else {
            WriteTextLine(WorkFile, text);
        }
    }
    if (pieceEnd != nullptr)
        WriteBytes(WorkFile, std::string_view(pieceFrom, static_cast<std::size_t>(pieceEnd - pieceFrom)));
    CommitFile(WorkFile, true);
    FileUnchanged = false;
}

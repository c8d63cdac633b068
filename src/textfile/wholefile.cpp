#include "textfile/wholefile.h"

#include <cstring>

#include "run/exitpath.h"

namespace {

constexpr std::size_t WholeReadChunk = 16 << 20;
constexpr std::uint64_t MapFrom = 1 << 20;  // files from this size on are mapped, not read

}  // namespace

void ReadWholeFile(TextFile& file, FileText& text)
{
    ReleaseFileText(text);
    OsFileInfo info;
    CheckStep(OsHandleInfo(file.Handle, info), PlaceFileInfo);
    // A large file is mapped, not read: its bytes are not copied, and no memory
    // has to be found for them. The file must still be where reading it starts.
    if (info.Size >= MapFrom && file.Pos == 0 && file.End == 0 && info.Size <= SIZE_MAX) {
        const char* start = nullptr;
        if (OsMapFile(file.Handle, static_cast<std::size_t>(info.Size), start, MappedFileCut) == 0) {
            text.Text = start;
            text.Size = static_cast<std::size_t>(info.Size);
            text.MappedSize = text.Size;
            CloseFile(file);
            return;
        }
    }
    // Room for one byte more than the file has, so that its end is seen without
    // growing the block.
    std::size_t capacity = static_cast<std::size_t>(info.Size) + 1;
    text.Block = std::make_unique_for_overwrite<char[]>(capacity);
    text.Size = 0;
    for (;;) {
        if (text.Size == capacity) {
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), text.Block.get(), text.Size);
            text.Block = std::move(larger);
            capacity *= 2;
        }
        CheckInterrupt();
        std::size_t want = capacity - text.Size < WholeReadChunk ? capacity - text.Size : WholeReadChunk;
        std::size_t got = 0;
        CheckStep(OsRead(file.Handle, text.Block.get() + text.Size, want, got), PlaceRead);
        if (got == 0)
            break;
        text.Size += got;
    }
    text.Text = text.Block.get();
    CloseFile(file);
}

void ReleaseFileText(FileText& text)
{
    if (text.MappedSize != 0)
        OsUnmapFile(text.Text, text.MappedSize);
    text = FileText();
}

bool CopyTextFile(const std::string& source, const std::string& destination, const std::string& sourceShown,
                  const std::string& destinationShown, std::string& failure, FileText* keep)
{
    TextFile from;
    TextFile to;
    if (!OpenForRead(from, source)) {
        failure = "TALVORN: Attempt to copy from file " + sourceShown + " failed!";
        return false;
    }
    if (!OpenForWrite(to, destination)) {
        CloseFile(from);
        failure = "TALVORN: Attempt to copy to file " + destinationShown + " failed!";
        return false;
    }
    if (keep != nullptr) {
        ReadWholeFile(from, *keep);
        const char* text = keep->Text;
        const char* end = text + keep->Size;
        if (auto* sub = static_cast<const char*>(std::memchr(text, SubChar, keep->Size)))
            end = sub;
        to.WriteEnd = LineEndOf(std::string_view(text, static_cast<std::size_t>(end - text)));
        bool same = end == text + keep->Size && LinesAsWritten(text, end, to.WriteEnd) == keep->Size;
        if (same && OpenForRead(from, source)) {
            // Byte for byte the same: the system copies it, which on some file
            // systems shares the blocks instead of copying them.
            CheckStep(OsCopyBytes(from.Handle, to.Handle, keep->Size), PlaceCopyBytes);
            CloseFile(from);
        } else {
            WriteTextAsLines(to, text, end);
        }
        CommitFile(to, false);
        if (!same)
            ReleaseFileText(*keep);
        keep->AsWritten = same;
        return true;
    }
    bool first = true;
    while (!AtTextEnd(from)) {
        if (!first) {
            const char* at = from.Buffer.data() + from.Pos;
            std::size_t run = LinesAsWritten(at, from.Buffer.data() + from.End, to.WriteEnd);
            if (run > 0) {
                WriteBytes(to, std::string_view(at, run));
                from.Pos += run;
                continue;
            }
        }
        std::string_view line = ReadTextLine(from);
        if (first) {
            to.WriteEnd = from.FirstLineEnd;
            first = false;
        }
        WriteTextLine(to, line);
    }
    CommitFile(to, false);
    CloseFile(from);
    return true;
}

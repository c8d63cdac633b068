#include "textfile/textfile.h"

#include <bit>
#include <cstdint>
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "driver/options.h"
#include "driver/runstate.h"
#include "log/log.h"
#include "textfile/changes.h"
#include "textfile/failure.h"
#include "textfile/validation.h"

TextFile WorkFile;
TextFile LogFile;

namespace {

constexpr std::size_t BufferSize = 1 << 20;
constexpr std::size_t WholeReadChunk = 16 << 20;
constexpr std::uint64_t MapFrom = 1 << 20;  // files from this size on are mapped, not read
int NewFileCount = 0;

// The buffer itself is made by the first read that needs it: a file that is
// taken in whole or mapped never needs one.
void StartBuffer(TextFile& file, std::size_t size)
{
    file.ReadSize = size;
    file.Pos = 0;
    file.End = 0;
    file.SourceDone = false;
    file.LineEndSeen = false;
    file.FirstLineEnd = LineEnd::CrLf;
}

// Moves the unread bytes to the front and reads more behind them. A SUB in the new
// bytes ends the text there, and nothing after it is read.
void Fill(TextFile& file)
{
    CheckInterrupt();
    if (file.Pos > 0) {
        std::memmove(file.Buffer.data(), file.Buffer.data() + file.Pos, file.End - file.Pos);
        file.End -= file.Pos;
        file.Pos = 0;
    }
    if (file.Buffer.size() < file.ReadSize)
        file.Buffer.resize(file.ReadSize);
    if (file.End == file.Buffer.size())
        file.Buffer.resize(file.Buffer.size() < 16 ? 16 : file.Buffer.size() * 2);
    std::size_t got = 0;
    CheckStep(OsRead(file.Handle, file.Buffer.data() + file.End, file.Buffer.size() - file.End, got), PlaceRead);
    if (got == 0) {
        file.SourceDone = true;
        return;
    }
    char* fresh = file.Buffer.data() + file.End;
    file.End += got;
    if (auto* sub = static_cast<char*>(std::memchr(fresh, SubChar, got))) {
        file.End = static_cast<std::size_t>(sub - file.Buffer.data());
        file.SourceDone = true;
    }
}

// The first byte in [from, end) that is no part of a CR LF pair: a LF without
// the CR before it or a byte after a CR that is no LF; end when there is none.
// The byte before from counts as no CR.
const char* FirstLoneLineEnd(const char* from, const char* end)
{
    if (from < end && *from == '\n')
        return from;
    const char* at = from + 1;
#if defined(__SSE2__)
    // A byte is wrong where "it is a LF" and "the byte before it is a CR" differ.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
        auto wrong = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_xor_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(before, cr))));
        if (wrong != 0)
            return at + std::countr_zero(wrong);
        at += 16;
    }
#endif
    for (; at < end; ++at)
        if ((*at == '\n') != (at[-1] == '\r'))
            return at;
    return end;
}

// The length of the longest run of whole lines at the start of [from, end) whose
// line ends are all the one given: written as they stand, they are exactly what
// writing them line by line with that line end gives.
std::size_t LinesAsWritten(const char* from, const char* end, LineEnd lineEnd)
{
    const char* wrong;
    if (lineEnd == LineEnd::Lf) {
        auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        wrong = cr ? cr : end;
    } else {
        wrong = FirstLoneLineEnd(from, end);
    }
    // The run ends with the last LF before the first wrong byte.
    const char* cut = wrong;
    while (cut > from && cut[-1] != '\n')
        --cut;
    return static_cast<std::size_t>(cut - from);
}

std::string DirectoryOf(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    return path.substr(0, cut);
}

}  // namespace

const char* FindLineEnd(const char* from, const char* end)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time: one compare for each of CR and LF, and the first
    // hit from the bit mask.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - from >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf))));
        if (hits != 0)
            return from + std::countr_zero(hits);
        from += 16;
    }
#endif
    while (from < end && *from != '\r' && *from != '\n')
        ++from;
    return from;
}

std::uint64_t LineEndBits(const char* block, const char* end)
{
    std::uint64_t bits = 0;
    int at = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; at < 64 && end - (block + at) >= 16; at += 16) {
        __m128i part = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(part, cr), _mm_cmpeq_epi8(part, lf))));
        bits |= static_cast<std::uint64_t>(hits) << at;
    }
#endif
    for (; at < 64 && block + at < end; ++at)
        if (block[at] == '\r' || block[at] == '\n')
            bits |= std::uint64_t{1} << at;
    return bits;
}

LineEnd LineEndOf(std::string_view text)
{
    const char* end = text.data() + text.size();
    const char* found = FindLineEnd(text.data(), end);
    return (found != end && *found == '\n') ? LineEnd::Lf : LineEnd::CrLf;
}

bool OpenForRead(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    if (OsOpenRead(path, file.Handle) != 0)
        return false;
    file.State = FileState::Reading;
    // A small file gets a buffer of its size, so that a short run touches little memory.
    OsFileInfo info;
    std::size_t size = BufferSize;
    if (OsHandleInfo(file.Handle, info) == 0 && info.Size < BufferSize)
        size = static_cast<std::size_t>(info.Size) + 1;
    StartBuffer(file, size);
    return true;
}

bool OpenForReadFrom(TextFile& file, OsHandle original, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    if (OsReopenRead(original, file.Handle) != 0)
        return false;
    file.State = FileState::Reading;
    OsFileInfo info;
    std::size_t size = BufferSize;
    if (OsHandleInfo(file.Handle, info) == 0 && info.Size < BufferSize)
        size = static_cast<std::size_t>(info.Size) + 1;
    StartBuffer(file, size);
    return true;
}

bool OpenForAppend(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    file.Replacing = false;
    if (OsOpenAppend(path, file.Handle) != 0)
        return false;
    StartAppending(file);
    return true;
}

void StartAppending(TextFile& file)
{
    // An end-of-file mark among the last 128 bytes is cut off, so that what is
    // written follows the text.
    OsFileInfo info;
    CheckStep(OsHandleInfo(file.Handle, info), PlaceAppendEnd);
    std::uint64_t look = info.Size < 128 ? info.Size : 128;
    char tail[128];
    std::size_t got = 0;
    CheckStep(OsReadAt(file.Handle, info.Size - look, tail, static_cast<std::size_t>(look), got), PlaceAppendEnd);
    if (auto* sub = static_cast<char*>(std::memchr(tail, SubChar, got)))
        CheckStep(OsTruncate(file.Handle, info.Size - look + static_cast<std::uint64_t>(sub - tail)), PlaceAppendEnd);
    // Appends are single lines: they go straight to the file.
    file.State = FileState::Writing;
    StartBuffer(file, 0);
}

bool OpenForWrite(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    // A run that only checks writes nowhere; what a command is to look at goes to
    // the temporary directory, never beside the target.
    file.Discard = Options.Check && !Options.Validate;
    if (file.Discard) {
        file.State = FileState::Writing;
        StartBuffer(file, 0);
        return true;
    }
    std::string directory = Options.Check ? OsTempDirectory() : DirectoryOf(path);
    if (Options.Check && directory.empty())
        return false;
    // Beside the target, the new file is made in its opened directory.
    bool inTargetDir = !Options.Check && TargetDirHandle != NoOsHandle && directory == TargetDir;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".talvorn." + std::to_string(OsProcessId()) + "." + std::to_string(++NewFileCount) + ".tmp";
        std::string candidate = inTargetDir ? name : directory + name;
        int err = inTargetDir ? OsCreateExclusiveAt(TargetDirHandle, candidate, file.Handle)
                              : OsCreateExclusive(candidate, file.Handle);
        if (err == OsErrExists)
            continue;
        if (err != 0)
            return false;
        TempPath = candidate;
        TempInTargetDir = inTargetDir;
        file.NewPath = candidate;
        file.InTargetDir = inTargetDir;
        file.Replacing = true;
        file.State = FileState::Writing;
        // The buffer grows with what is written, up to its full size.
        StartBuffer(file, 0);
        return true;
    }
    return false;
}

bool AtTextEnd(TextFile& file)
{
    while (file.Pos == file.End && !file.SourceDone)
        Fill(file);
    return file.Pos == file.End;
}

std::string_view ReadTextLine(TextFile& file)
{
    for (;;) {
        const char* base = file.Buffer.data();
        const char* from = base + file.Pos;
        const char* end = base + file.End;
        const char* found = FindLineEnd(from, end);
        if (found != end) {
            // A CR as the last byte read may be the first half of CR LF.
            if (*found == '\r' && found + 1 == end && !file.SourceDone) {
                Fill(file);
                continue;
            }
            std::string_view line(from, static_cast<std::size_t>(found - from));
            std::size_t after = static_cast<std::size_t>(found - base) + 1;
            if (*found == '\r' && found + 1 < end && found[1] == '\n')
                ++after;
            if (!file.LineEndSeen) {
                file.LineEndSeen = true;
                file.FirstLineEnd = *found == '\n' ? LineEnd::Lf : LineEnd::CrLf;
            }
            file.Pos = after;
            return line;
        }
        if (file.SourceDone) {
            std::string_view line(from, static_cast<std::size_t>(end - from));
            file.Pos = file.End;
            return line;
        }
        Fill(file);
    }
}

void FlushFile(TextFile& file)
{
    if (file.Discard)
        file.End = 0;
    if (file.End == 0)
        return;
    CheckInterrupt();
    CheckStep(OsWrite(file.Handle, file.Buffer.data(), file.End), PlaceWrite);
    file.End = 0;
}

void WriteBytes(TextFile& file, std::string_view bytes)
{
    // An empty line may have no characters stored anywhere (no data pointer).
    if (bytes.empty())
        return;
    if (file.End + bytes.size() > file.Buffer.size() && file.Buffer.size() < BufferSize) {
        std::size_t size = file.Buffer.size() < 4096 ? 4096 : file.Buffer.size() * 2;
        while (size < file.End + bytes.size() && size < BufferSize)
            size *= 2;
        file.Buffer.resize(size < BufferSize ? size : BufferSize);
    }
    if (file.End + bytes.size() > file.Buffer.size()) {
        FlushFile(file);
        if (bytes.size() >= file.Buffer.size()) {
            WriteStraight(file, bytes);
            return;
        }
    }
    std::memcpy(file.Buffer.data() + file.End, bytes.data(), bytes.size());
    file.End += bytes.size();
}

void WriteStraight(TextFile& file, std::string_view bytes)
{
    FlushFile(file);
    // A MiB at the most a write, with a look for an interruption before each.
    for (std::size_t at = 0; at < bytes.size();) {
        CheckInterrupt();
        std::size_t size = std::min(bytes.size() - at, BufferSize);
        if (!file.Discard)
            CheckStep(OsWrite(file.Handle, bytes.data() + at, size), PlaceWrite);
        at += size;
    }
}

void WriteTextLine(TextFile& file, std::string_view text)
{
    WriteBytes(file, text);
    WriteBytes(file, file.WriteEnd == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n"));
}

void WriteTextAsLines(TextFile& to, const char* from, const char* end)
{
    while (from < end) {
        std::size_t run = LinesAsWritten(from, end, to.WriteEnd);
        if (run > 0) {
            WriteBytes(to, std::string_view(from, run));
            from += run;
            continue;
        }
        const char* found = FindLineEnd(from, end);
        WriteTextLine(to, std::string_view(from, static_cast<std::size_t>(found - from)));
        if (found == end)
            break;
        from = found + 1;
        if (*found == '\r' && from < end && *from == '\n')
            ++from;
    }
}

void CloseFile(TextFile& file)
{
    if (file.State == FileState::Closed)
        return;
    bool writing = file.State == FileState::Writing;
    if (writing)
        FlushFile(file);
    file.State = FileState::Closed;
    if (file.Discard)
        return;
    OsHandle handle = file.Handle;
    file.Handle = NoOsHandle;
    CheckStep(OsClose(handle), writing ? PlaceCloseWrite : PlaceCloseRead);
}

void CommitFile(TextFile& file, bool flushToDisk)
{
    FlushFile(file);
    if (file.Discard) {
        CloseFile(file);
        file.Discard = false;
        return;
    }
    if (flushToDisk && !Options.Check)
        CheckStep(OsSync(file.Handle), PlaceFlush);
    CheckStep(OsGiveRights(TargetHandle, file.Handle, TargetInfo), PlaceRights);
    CloseFile(file);
    // The command looks at the new contents of the edit where they are, complete,
    // before they take the target's place.
    if (file.NewContents)
        ValidateNewFile(file.InTargetDir ? TargetDir + file.NewPath : file.NewPath);
    CheckInterrupt();
    if (Options.Check) {
        // Only a command was to see the new contents: nothing takes the target's place.
        CheckStep(OsDelete(file.NewPath), PlaceCheckCopy);
        TempPath.clear();
        file.NewPath.clear();
        file.Replacing = false;
        return;
    }
    if (file.InTargetDir)
        CheckStep(OsRenameReplaceAt(TargetDirHandle, file.NewPath, TargetLeaf), PlaceCommitRename);
    else
        CheckStep(OsRenameReplace(file.NewPath, file.Path), PlaceCommitRename);
    // The previous file is now only at the hold name.
    if (Stage == RewriteStage::HoldTaken)
        Stage = RewriteStage::NewInPlace;
    TempPath.clear();
    file.NewPath.clear();
    file.Replacing = false;
    file.InTargetDir = false;
}

void CopyWholeFile(OsHandle from, TextFile& to)
{
    FlushFile(to);
    if (to.Discard)
        return;
    OsHandle whole = NoOsHandle;
    CheckStep(OsReopenRead(from, whole), PlaceCopyBytes);
    OsFileInfo info;
    int err = OsHandleInfo(whole, info);
    if (err == 0)
        err = OsCopyBytes(whole, to.Handle, info.Size);
    int closed = OsClose(whole);
    CheckStep(err, PlaceCopyBytes);
    CheckStep(closed, PlaceCloseRead);
}

void ReadWholeFile(TextFile& file, FileText& text)
{
    ReleaseFileText(text);
    OsFileInfo info;
    CheckStep(OsHandleInfo(file.Handle, info), PlaceFileInfo);
    // A large file is mapped, not read: its bytes are not copied, and no memory
    // has to be found for them. The file must still be where reading it starts.
    if (info.Size >= MapFrom && file.Pos == 0 && file.End == 0 && info.Size <= SIZE_MAX) {
        const char* start = nullptr;
        if (OsMapFile(file.Handle, static_cast<std::size_t>(info.Size), start) == 0) {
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

std::string BackupDigits(long long number)
{
    std::string digits = NumberText(number);
    if (digits.size() < 3)
        digits.insert(0, 3 - digits.size(), '0');
    return digits;
}

long long BackupNumber(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size() || name.size() - dot > 19)
        return 0;
    long long number = 0;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

std::string NextBackupName(const std::string& base, long long after)
{
    bool inTargetDir = TargetDirHandle != NoOsHandle && DirectoryOf(base) == TargetDir;
    std::string leaf = base.substr(DirectoryOf(base).size());
    // A directory holds a finite number of entries: the search ends, however many
    // backups stand, well before the numbers run out.
    for (long long number = after + 1; number < 1000000000000LL; ++number) {
        std::string candidate = base;
        candidate += '.';
        candidate += BackupDigits(number);
        OsFileInfo info;
        int err = inTargetDir ? OsEntryInfoAt(TargetDirHandle, candidate.substr(base.size() - leaf.size()), info)
                              : OsEntryInfo(candidate, info);
        if (err == OsErrNotFound || err == OsErrPathNotFound)
            return candidate;
        CheckStep(err, PlaceBackupProbe);
    }
    RunTimeError(OsErrGeneral, PlaceBackupProbe);
}

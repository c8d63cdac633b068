#include "textfile/textfile.h"

#include <cstring>

#include "driver/runstate.h"
#include "log/log.h"
#include "textfile/failure.h"

TextFile WorkFile;
TextFile LogFile;

namespace {

constexpr std::size_t BufferSize = 1 << 20;
int NewFileCount = 0;

void StartBuffer(TextFile& file, std::size_t size = BufferSize)
{
    if (file.Buffer.size() < size)
        file.Buffer.resize(size);
    file.Pos = 0;
    file.End = 0;
    file.SourceDone = false;
    file.NextCr = nullptr;
    file.NextLf = nullptr;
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
    if (file.End == file.Buffer.size())
        file.Buffer.resize(file.Buffer.size() * 2);
    std::size_t got = 0;
    CheckStep(OsRead(file.Handle, file.Buffer.data() + file.End, file.Buffer.size() - file.End, got), PlaceRead);
    file.NextCr = nullptr;
    file.NextLf = nullptr;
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

std::string DirectoryOf(const std::string& path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !OsIsSeparator(path[cut - 1]))
        --cut;
    return path.substr(0, cut);
}

}  // namespace

const char* FindLineEnd(const char* from, const char* end, const char*& nextCr, const char*& nextLf)
{
    if (nextCr < from) {
        auto* found = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
        nextCr = found ? found : end;
    }
    if (nextLf < from) {
        auto* found = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
        nextLf = found ? found : end;
    }
    return nextCr < nextLf ? nextCr : nextLf;
}

LineEnd LineEndOf(std::string_view text)
{
    const char* cr = nullptr;
    const char* lf = nullptr;
    const char* end = text.data() + text.size();
    const char* found = FindLineEnd(text.data(), end, cr, lf);
    return (found != end && *found == '\n') ? LineEnd::Lf : LineEnd::CrLf;
}

bool OpenForRead(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    if (OsOpenRead(path, file.Handle) != 0)
        return false;
    file.State = FileState::Reading;
    StartBuffer(file);
    return true;
}

bool OpenForAppend(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    file.Replacing = false;
    if (OsOpenAppend(path, file.Handle) != 0)
        return false;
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
    return true;
}

bool OpenForWrite(TextFile& file, const std::string& path)
{
    file.Path = path;
    file.State = FileState::Closed;
    std::string directory = DirectoryOf(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = directory + ".talvorn." + std::to_string(OsProcessId()) + "." +
                                std::to_string(++NewFileCount) + ".tmp";
        int err = OsCreateExclusive(candidate, file.Handle);
        if (err == OsErrExists)
            continue;
        if (err != 0)
            return false;
        TempPath = candidate;
        file.NewPath = candidate;
        file.Replacing = true;
        file.State = FileState::Writing;
        StartBuffer(file);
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
        const char* found = FindLineEnd(from, end, file.NextCr, file.NextLf);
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
    if (file.End + bytes.size() > file.Buffer.size()) {
        FlushFile(file);
        if (bytes.size() >= file.Buffer.size()) {
            CheckInterrupt();
            CheckStep(OsWrite(file.Handle, bytes.data(), bytes.size()), PlaceWrite);
            return;
        }
    }
    std::memcpy(file.Buffer.data() + file.End, bytes.data(), bytes.size());
    file.End += bytes.size();
}

void WriteTextLine(TextFile& file, std::string_view text)
{
    WriteBytes(file, text);
    WriteBytes(file, file.WriteEnd == LineEnd::Lf ? std::string_view("\n") : std::string_view("\r\n"));
}

void CloseFile(TextFile& file)
{
    if (file.State == FileState::Closed)
        return;
    bool writing = file.State == FileState::Writing;
    if (writing)
        FlushFile(file);
    file.State = FileState::Closed;
    OsHandle handle = file.Handle;
    file.Handle = NoOsHandle;
    CheckStep(OsClose(handle), writing ? PlaceCloseWrite : PlaceCloseRead);
}

void CommitFile(TextFile& file, bool flushToDisk)
{
    FlushFile(file);
    if (flushToDisk)
        CheckStep(OsSync(file.Handle), PlaceFlush);
    CheckStep(OsSetOwnerAndMode(file.Handle, TargetInfo), PlaceRights);
    CloseFile(file);
    CheckInterrupt();
    CheckStep(OsRenameReplace(file.NewPath, file.Path), PlaceCommitRename);
    TempPath.clear();
    file.NewPath.clear();
    file.Replacing = false;
}

bool CopyTextFile(const std::string& source, const std::string& destination, const std::string& sourceShown,
                  const std::string& destinationShown, std::string& failure)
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
    bool first = true;
    while (!AtTextEnd(from)) {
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

std::string NextBackupName(const std::string& base)
{
    for (long long number = 1;; ++number) {
        std::string candidate = base + "." + BackupDigits(number);
        OsFileInfo info;
        int err = OsEntryInfo(candidate, info);
        if (err == OsErrNotFound || err == OsErrPathNotFound)
            return candidate;
        CheckStep(err, PlaceBackupProbe);
    }
}

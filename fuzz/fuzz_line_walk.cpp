// The one pass over the file that the five functions make, against the plain model
// of the tests (tests/support/line_model.h): the function runs in this process on
// arbitrary bytes as the file, and the new file it writes (or that it writes none)
// and the count of F must be what the model gives, line after line.
//
// Input: the first byte picks the function and its modifier (its value modulo 9).
// From 0xE0 on it also asks for a filler of whole lines in front of the text, and
// the second byte tells where the filler ends: 0 to 7 bytes (its low three bits)
// before the end of the walk's first piece, so that the text falls across the end
// of a piece, with lines that end with LF (bit 3 set) or CR LF. Then up to four
// parameters of the function, each ended by a NUL (line ends are taken out of
// them, as no parameter holds one), and the rest is the file. A run with a filler
// writes a file of a MiB and flushes it to disk, so a few of them are enough.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ops/ops.h"
#include "run/runstate.h"
#include "run/text.h"
#include "support/line_model.h"
#include "textfile/textfile.h"

namespace {

constexpr std::size_t Piece = 1 << 20;

const char* const Codes[] = {"R", "RP", "D", "DP", "C", "CC", "A", "AP", "F"};

std::string Dir()
{
    // In TMPDIR, which fuzz/run.sh points into the build tree and removes.
    static std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/talvorn-fuzz-XXXXXX";
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        return name + "/";
    }();
    return dir;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

std::optional<std::string> Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// Whole lines of the given line end up to `size` bytes, the last one cut to fit.
std::string Filler(std::size_t size, bool lf)
{
    const std::string line = std::string(1000, 'g') + (lf ? "\n" : "\r\n");
    std::string text;
    text.reserve(size);
    while (text.size() + line.size() <= size)
        text += line;
    text.append(size - text.size(), 'f');
    return text;
}

// The function on the bytes as the file, as a run makes it: the target opened
// without following a link and read through a handle of its own; DATA.TXT is the
// new file, missing when nothing changed.
std::optional<std::string> RunWalk(const std::string& bytes, const Call& call, int& count)
{
    std::string source = Dir() + "SRC";
    std::string target = Dir() + "DATA.TXT";
    Write(source, bytes);
    unlink(target.c_str());
    LogPath = Dir() + "TALVORN.LOG";
    Check(RunWalked(source, target, call, count));
    std::optional<std::string> written = Read(target);
    Check(written.has_value() == WalkChanged);
    // Nothing but the source and the new file: no new file left behind, no log line.
    Check(!Read(Dir() + "TALVORN.LOG").has_value());
    return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Call call;
    call.Params.emplace_back(Codes[data[0] % 9]);
    bool filler = data[0] >= 0xE0 && size >= 2;
    std::size_t at = filler ? 2 : 1;
    while (call.Params.size() < 5 && at < size) {
        std::string param;
        while (at < size && data[at] != '\0') {
            char c = static_cast<char>(data[at++]);
            if (c != '\r' && c != '\n')
                param.push_back(c);
        }
        if (at == size)
            break;  // no NUL: the rest is the file
        ++at;
        call.Params.push_back(param);
    }
    std::string bytes(reinterpret_cast<const char*>(data) + at, size - at);
    if (filler)
        bytes = Filler(Piece - (data[1] & 0x07), (data[1] & 0x08) != 0) + bytes;

    int expectedCount = 0;
    int count = 0;
    std::optional<std::string> expected = Model(bytes, call, expectedCount);
    std::optional<std::string> got = RunWalk(bytes, call, count);
    Check(got.has_value() == expected.has_value());
    Check(!expected || *got == *expected);
    Check(count == expectedCount);
    return 0;
}

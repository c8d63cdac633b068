// The line reader, the copy and the loader against a plain reading of the line
// format: CR LF, a CR alone and a LF alone each end a line, a SUB ends the text,
// every other byte belongs to its line; a copy writes each line with the file's
// line end (a lone LF when the first line end is one, else CR LF). The first byte
// of the input picks a small read buffer, so that lines and CR LF pairs fall
// across the ends of the buffer in every way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textfile/linelist.h"
#include "textfile/textfile.h"
#include "textfile/wholefile.h"

namespace {

struct Reading {
    std::vector<std::string> Lines;
    bool LoneLf = false;
};

Reading Reference(const std::string& bytes)
{
    Reading reading;
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    bool endSeen = false;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (!endSeen)
            reading.LoneLf = c == '\n';
        endSeen = true;
        reading.Lines.push_back(line);
        line.clear();
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    if (!line.empty())
        reading.Lines.push_back(line);
    return reading;
}

std::string Rendered(const Reading& reading)
{
    std::string out;
    for (const auto& line : reading.Lines)
        out += line + (reading.LoneLf ? "\n" : "\r\n");
    return out;
}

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
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void Check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::size_t bufferSize = 1 + data[0] % 64;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string source = Dir() + "SOURCE.TXT";
    Write(source, bytes);
    Reading expected = Reference(bytes);

    // Line by line through a small buffer.
    TextFile file;
    Check(OpenForRead(file, source));
    file.Buffer.assign(bufferSize, '\0');
    file.ReadSize = bufferSize;
    std::vector<std::string> lines;
    while (!AtTextEnd(file))
        lines.emplace_back(ReadTextLine(file));
    CloseFile(file);
    Check(lines == expected.Lines);
    if (!expected.Lines.empty())
        Check((file.FirstLineEnd == LineEnd::Lf) == expected.LoneLf);

    // The copy, both ways: line by line, and from the whole text at once.
    std::string failure;
    std::string copy = Dir() + "COPY.TXT";
    Check(CopyTextFile(source, copy, source, copy, failure, nullptr));
    Check(Read(copy) == Rendered(expected));
    FileText kept;
    Check(CopyTextFile(source, copy, source, copy, failure, &kept));
    Check(Read(copy) == Rendered(expected));
    ReleaseFileText(kept);

    // The loader: the same lines, and one empty line for a text without any.
    InitLines();
    Check(OpenForRead(WorkFile, source));
    LoadLines();
    std::vector<std::string> loaded;
    for (std::uint32_t line = Head; line != NoLine; line = LineNodes[line].Next)
        loaded.emplace_back(LineText(line));
    std::vector<std::string> expectedLoaded = expected.Lines;
    if (expectedLoaded.empty())
        expectedLoaded.emplace_back();
    Check(loaded == expectedLoaded);
    Check((LoadedLineEnd == LineEnd::Lf) == expected.LoneLf);
    return 0;
}

/*
 * Gives tests their scratch directories and byte-exact file access, and reduces log text to bare
 * messages. LogMessages and ConsoleMessages cut the time stamp from well-formed lines and return
 * other text as a marked entry, so a comparison with the expected messages fails and shows it.
 */
#include "support/e2e.h"

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

fs::path MakeTempDir()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (;;) {
        fs::path dir = fs::temp_directory_path() / ("talvorn-test-" + std::to_string(random()));
        // False means the name is already taken, so another number is drawn; other failures throw.
        if (fs::create_directory(dir))
            return dir;
    }
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    // Rights a test took away are given back first, so that everything can go.
    for (auto it = fs::recursive_directory_iterator(Path, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (!it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Path, ignored);
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

RunResult RunTalvorn(const fs::path& dir, const std::vector<std::string>& params)
{
    return RunWrapped(dir, {}, params);
}

std::map<std::string, std::string> DirContents(const fs::path& dir)
{
    std::map<std::string, std::string> contents;
    // A link is left out before its target is looked at: a link in a loop has none.
    for (const auto& entry : fs::directory_iterator(dir))
        if (!entry.is_symlink() && entry.is_regular_file())
            contents[entry.path().filename().string()] = ReadBytes(entry.path());
    return contents;
}

std::vector<std::string> LogMessages(const fs::path& dir)
{
    std::vector<std::string> messages;
    std::string log = ReadBytes(dir / "TALVORN.LOG");
    // Numbers carry no leading zero, except in the two-digit year: "1/2/24 9:5:0 Done" gives
    // "Done", but "9:05:0" makes a bad line.
    static const std::regex stamp(R"(^([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{2} ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]) )");
    std::size_t from = 0;
    while (from < log.size()) {
        std::size_t end = log.find("\r\n", from);
        if (end == std::string::npos) {
            messages.push_back("BAD LINE: no CR LF end: " + log.substr(from));
            break;
        }
        std::string line = log.substr(from, end - from);
        std::smatch found;
        if (std::regex_search(line, found, stamp))
            messages.push_back(line.substr(static_cast<std::size_t>(found.length(0))));
        else
            messages.push_back("BAD LINE: " + line);
        // Skips the CR LF; after a bad line the next one is still checked.
        from = end + 2;
    }
    return messages;
}

std::vector<std::string> ConsoleMessages(const std::string& output)
{
    static const std::regex line(
        R"(([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{2} ([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]) ([^\r\n]*)\n)");
    std::vector<std::string> messages;
    auto from = output.cbegin();
    std::smatch found;
    while (from != output.cend()) {
        // match_continuous ties the match to from, so stray text between lines is not skipped. The
        // first mismatch turns the whole rest into one entry.
        if (!std::regex_search(from, output.cend(), found, line, std::regex_constants::match_continuous)) {
            messages.push_back("BAD OUTPUT: " + std::string(from, output.cend()));
            break;
        }
        // Groups 1 to 5 are the date and time parts, without the year; group 6 is the message,
        // which cannot hold a CR.
        messages.push_back(found[6].str());
        from = found[0].second;
    }
    return messages;
}

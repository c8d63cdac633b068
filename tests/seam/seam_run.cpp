/*
 * Turns recording on for one run of the seamed program and makes a list of operations from the
 * text it leaves: RecordRun names the record file in the environment, RunSeamed runs to the end,
 * and only then does ReadRecord split the file into lines and words.
 */
#include "seam/seam_run.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // Starts at 1 to pass over the leading "x": "x4142" is read as 41 and 42 and gives "AB", and a
    // lone "x" gives an empty string.
    for (std::size_t i = 1; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

// The words of each kind that are names or bytes, written as "x" and hex.
bool IsHexWord(const std::string& kind, std::size_t position)
{
    if (kind == "open" || kind == "create" || kind == "dir")
        return position == 1;
    if (kind == "write")
        return position == 1;
    return kind == "link" || kind == "rename" || kind == "remove";
}

}  // namespace

std::vector<SeamOp> ReadRecord(const fs::path& file)
{
    std::vector<SeamOp> ops;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        SeamOp op;
        words >> op.Kind;
        std::string word;
        for (std::size_t i = 0; words >> word; ++i)
            op.Words.push_back(IsHexWord(op.Kind, i) ? FromHex(word) : word);
        ops.push_back(op);
    }
    return ops;
}

RecordedRun RecordRun(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& env,
                      const std::vector<std::string>& params)
{
    // The record lies in a directory of its own, so that it does not turn up among the files of
    // dir that a test looks at.
    ScratchDir outside;
    std::vector<std::pair<std::string, std::string>> all = env;
    all.emplace_back("TALVORN_SEAM_RECORD", (outside / "record.txt").string());
    RecordedRun run;
    run.Result = RunSeamed(dir, all, params);
    run.Ops = ReadRecord(outside / "record.txt");
    for (const SeamOp& op : run.Ops)
        if (op.Kind == "calls" && !op.Words.empty())
            run.Calls = std::strtol(op.Words[0].c_str(), nullptr, 10);
    return run;
}

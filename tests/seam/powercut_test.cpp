// Power cuts: each changing run is recorded through the seam, and every state that a
// power cut at any moment of it could leave the directory in, under the order the
// file system promises, is written into a directory of its own and checked: the
// target's name holds the previous or the new contents, whole, with the original's
// rights; the previous contents survive under the target's name, the hold name or
// the backup's; once the run has reported success, the new contents and the backup
// are both there; the log holds whole lines; no other file changed; and the next run
// on that state heals a left-over second name or refuses a hold file of its own,
// and loses no file.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "reliability/edit_cases.h"
#include "seam/powercut.h"
#include "support/entry_state.h"

namespace {

const std::string Previous = "alpha\r\nbeta\r\ngamma\r\n";
const std::string LogBefore = "1/2/26 3:04:05 TALVORN: an earlier line\r\n";
#ifdef _WIN32
// The rights of a file on Windows are its attributes: read-only.
constexpr unsigned TargetMode = 1;
// The orders of the file systems the program runs on.
const std::vector<DiskOrder> Orders{DiskOrder::WindowsJournal};
#else
constexpr unsigned TargetMode = 0640;
const std::vector<DiskOrder> Orders{DiskOrder::Posix, DiskOrder::Journal};
#endif

std::string OrderName(DiskOrder order)
{
    return order == DiskOrder::Posix ? "POSIX" : order == DiskOrder::Journal ? "journal" : "Windows journal";
}

enum class Setup { Plain, PlantedHold, LeftOverHold };

struct CutCase {
    const char* Label;
    std::vector<std::string> Params;
    Setup Before = Setup::Plain;
    bool NoLinks = false;  // the file system has no second names: the copy hold
};

// The list of the run with --edits: each edit works on what the one before wrote.
const std::string EditList = "R beta BETA~TWO\nA a~new~first~line TOF\nD gamma\nA a~new~last~line\n";

// The older backup that a run with --keep 1 removes once its own backup stands.
bool TrimsOldBackup(const std::vector<std::string>& params)
{
    return params.size() >= 2 && params[0] == "--keep" && params[1] == "1";
}

// The case's name, not its bytes, in the test's listing.
void PrintTo(const CutCase& cut, std::ostream* out) { *out << cut.Label; }

const std::vector<CutCase>& CutCases()
{
    static const std::vector<CutCase> cases{
        {"ReplaceLines", {"DATA.TXT", "R", "beta", "BETA~TWO"}},
        {"DeleteLines", {"DATA.TXT", "D", "gamma"}},
        {"ChangeText", {"DATA.TXT", "C", "alp", "ALP"}},
        {"AddAtTop", {"DATA.TXT", "A", "a~new~first~line", "TOF"}},
        {"AddNextToALine", {"DATA.TXT", "A", "after~beta", "beta"}},
        {"AddAtEnd", {"DATA.TXT", "A", "a~new~last~line"}},
        {"Validated", {"--validate", PassingValidator(), "DATA.TXT", "R", "beta", "BETA~TWO"}},
        {"EditList", {"--edits", "EDITS.LST", "DATA.TXT"}},
        {"EditListCopyHold", {"--edits", "EDITS.LST", "DATA.TXT"}, Setup::Plain, true},
        {"KeepOne", {"--keep", "1", "DATA.TXT", "R", "beta", "BETA~TWO"}},
        {"KeepOneCopyHold", {"--keep", "1", "DATA.TXT", "R", "beta", "BETA~TWO"}, Setup::Plain, true},
        {"CopyHold", {"DATA.TXT", "R", "beta", "BETA~TWO"}, Setup::Plain, true},
        {"CopyHoldAddAtEnd", {"DATA.TXT", "A", "a~new~last~line"}, Setup::Plain, true},
        {"HealingRun", {"DATA.TXT", "R", "beta", "BETA~TWO"}, Setup::LeftOverHold},
        {"RefusedWithALogLine", {"DATA.TXT", "R", "beta", "BETA~TWO"}, Setup::PlantedHold},
        {"RefusedWithALogLineCopyHold", {"DATA.TXT", "R", "beta", "BETA~TWO"}, Setup::PlantedHold, true},
    };
    return cases;
}

void MakeFixture(const fs::path& dir, const CutCase& edit)
{
    Setup setup = edit.Before;
    WriteBytes(dir / "DATA.TXT", Previous);
    if (edit.Params[0] == "--edits")
        WriteBytes(dir / "EDITS.LST", EditList);
    SetMode(dir / "DATA.TXT", TargetMode);
    WriteBytes(dir / "DATA.001", "an older backup\r\n");
    WriteBytes(dir / "OTHER.TXT", "another file\r\n");
    WriteBytes(dir / "TALVORN.LOG", LogBefore);
    if (setup == Setup::PlantedHold)
        WriteBytes(dir / "DATA.GET", "a hold file of its own\r\n");
    if (setup == Setup::LeftOverHold)
        fs::create_hard_link(dir / "DATA.TXT", dir / "DATA.GET");
}

struct CutFacts {
    CutState Before;
    std::string New;  // the new contents, when the run changed the file
    bool Changed = false;
    bool TrimsOld = false;  // DATA.001 goes once the new contents and the backup stand
};

bool Holds(const CutState& state, const std::string& name, const std::string& bytes)
{
    auto found = state.find(name);
    return found != state.end() && found->second.Bytes == bytes && found->second.Mode == TargetMode;
}

bool WholeLog(const CutState& state, const CutFacts& facts, std::string& why)
{
    auto found = state.find("TALVORN.LOG");
    if (found == state.end()) {
        why = "the log is gone";
        return false;
    }
    const std::string& bytes = found->second.Bytes;
    const std::string& before = facts.Before.at("TALVORN.LOG").Bytes;
    if (bytes.compare(0, before.size(), before) != 0 ||
        (bytes.size() > before.size() && bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)) {
        why = "the log does not hold whole lines: " + bytes.substr(before.size());
        return false;
    }
    return true;
}

std::vector<std::string> CheckState(const CutState& state, bool afterSuccess, const CutFacts& facts)
{
    std::vector<std::string> problems;
    auto target = state.find("DATA.TXT");
    if (target != state.end()) {
        bool whole = target->second.Bytes == Previous || (facts.Changed && target->second.Bytes == facts.New);
        if (!whole)
            problems.push_back("the target holds neither the previous nor the new contents: " + target->second.Bytes);
        if (target->second.Mode != TargetMode)
            problems.push_back("the target has mode " + std::to_string(target->second.Mode));
    } else {
        // With a second name or with a copy as the hold file, the target keeps its name.
        problems.push_back("the target's name is gone");
    }
    if (!Holds(state, "DATA.TXT", Previous) && !Holds(state, "DATA.GET", Previous) &&
        !Holds(state, "DATA.002", Previous))
        problems.push_back("the previous contents are lost");
    if (afterSuccess && facts.Changed && !(Holds(state, "DATA.TXT", facts.New) && Holds(state, "DATA.002", Previous)))
        problems.push_back("the run reported success without the new contents and the backup on disk");
    std::string why;
    if (!WholeLog(state, facts, why))
        problems.push_back(why);
    for (const auto& [name, file] : facts.Before) {
        if (name == "DATA.TXT" || name == "TALVORN.LOG" || file.Inode == facts.Before.at("DATA.TXT").Inode)
            continue;
        auto now = state.find(name);
        if (facts.TrimsOld && name == "DATA.001" && now == state.end()) {
            if (!(Holds(state, "DATA.TXT", facts.New) && Holds(state, "DATA.002", Previous)))
                problems.push_back("the older backup went before the new contents and the backup were on disk");
            continue;
        }
        if (now == state.end() || now->second.Bytes != file.Bytes)
            problems.push_back(name + " was changed or lost");
    }
    return problems;
}

// The next run on the state: it heals or refuses, and every file's contents are
// still somewhere afterwards.
std::vector<std::string> CheckNextRun(const CutState& state, const CutCase& edit, const CutFacts& facts)
{
    std::vector<std::string> problems;
    ScratchDir dir;
    WriteState(dir.Path, state);
    RunResult run = RunTalvorn(dir.Path, edit.Params);
    CutState after = ReadDirectory(dir.Path);
    if (run.ExitCode != 0 && run.ExitCode != 1)
        problems.push_back("the next run ended with " + std::to_string(run.ExitCode) + ": " + run.Output);
    auto hold = state.find("DATA.GET");
    auto target = state.find("DATA.TXT");
    bool secondName = hold != state.end() && target != state.end() && hold->second.Inode == target->second.Inode;
    std::vector<std::string> messages = LogMessages(dir.Path);
    std::string last = messages.empty() ? std::string() : messages.back();
    if (secondName && (run.ExitCode != 0 || after.count("DATA.GET") != 0))
        problems.push_back("the next run did not heal the left-over second name: " + last);
    if (hold != state.end() && !secondName &&
        (run.ExitCode != 1 || last.find("Hold file DATA.GET already exists") == std::string::npos))
        problems.push_back("the next run did not refuse the hold file: " + last);
    std::set<std::string> kept;
    for (const auto& [name, file] : after)
        kept.insert(file.Bytes);
    // With --keep 1 the next run may remove the backups older than the one it makes.
    bool trims = facts.TrimsOld && run.ExitCode == 0;
    for (const auto& [name, file] : state)
        if (name.rfind(".talvorn.", 0) != 0 && name != "TALVORN.LOG" && kept.count(file.Bytes) == 0 &&
            !(trims && name == "DATA.001"))
            problems.push_back("the next run lost the contents of " + name);
    std::string why;
    if (!WholeLog(after, facts, why))
        problems.push_back("after the next run, " + why);
    return problems;
}

std::string Shown(const CutState& state)
{
    std::string text;
    for (const auto& [name, file] : state) {
        std::string bytes = file.Bytes.size() > 40 ? file.Bytes.substr(0, 40) + "..." : file.Bytes;
        text += "\n    " + name + " (mode " + std::to_string(file.Mode) + ", file " + std::to_string(file.Inode) +
                "): " + bytes;
    }
    return text;
}

// Names, rights and bytes, without which names share a file.
std::string Contents(const CutState& state)
{
    std::string text;
    for (const auto& [name, file] : state)
        text += name + " " + std::to_string(file.Mode) + " " + file.Bytes + "\n";
    return text;
}

class PowerCut : public testing::TestWithParam<CutCase> {};

}  // namespace

TEST_P(PowerCut, EveryStateKeepsThePromise)
{
    const CutCase& edit = GetParam();
    ScratchDir dir;
    MakeFixture(dir.Path, edit);
    CutFacts facts;
    facts.Before = ReadDirectory(dir.Path);
    facts.TrimsOld = TrimsOldBackup(edit.Params);
    std::vector<std::pair<std::string, std::string>> env;
    if (edit.NoLinks)
        env.emplace_back("TALVORN_SEAM_NOLINKS", "1");
    RecordedRun run = RecordRun(dir.Path, env, edit.Params);
    CutState end = ReadDirectory(dir.Path);
    bool refused = edit.Before == Setup::PlantedHold;
    ASSERT_EQ(run.Result.ExitCode, refused ? 1 : 0) << run.Result.Output;
    facts.Changed = !refused;
    ASSERT_TRUE(end.count("DATA.TXT") != 0);
    facts.New = end.at("DATA.TXT").Bytes;
    if (facts.Changed) {
        ASSERT_NE(facts.New, Previous);
    }
    // The record is the run: played on the directory before, it ends where the run did.
    CutState played = FinalState(facts.Before, run.Ops);
    EXPECT_EQ(Contents(played), Contents(end));

    std::set<std::string> nextRuns;
    for (DiskOrder order : Orders) {
        std::string orderName = OrderName(order);
        CutStates cuts = PowerCutStates(facts.Before, run.Ops, order);
        int broken = 0;
        for (std::size_t i = 0; i < cuts.States.size(); ++i) {
            std::vector<std::string> problems = CheckState(cuts.States[i], cuts.AfterSuccess[i], facts);
            std::string key = Shown(cuts.States[i]);
            if (problems.empty() && nextRuns.insert(key).second)
                problems = CheckNextRun(cuts.States[i], edit, facts);
            if (!problems.empty()) {
                ++broken;
                std::string text;
                for (const std::string& problem : problems)
                    text += "\n  " + problem;
                ADD_FAILURE() << orderName << " order, state" << key << text;
            }
        }
        std::cout << "[ power cut ] " << edit.Label << ", " << orderName << " order: " << cuts.Moments << " moments, "
                  << cuts.States.size() << " distinct states, " << broken << " broken\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PowerCut, testing::ValuesIn(CutCases()),
                         [](const testing::TestParamInfo<CutCase>& param) { return std::string(param.param.Label); });

// Attacks that the other user prepares before a run of root's starts: links and
// hard links of its own at every name the run uses, a FIFO at the log name, and
// links that lead the run to a file of somebody else. Then the rule for links
// itself: who may own a link that the run follows, for the target and the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "security/attack.h"

namespace {

std::string Lines(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& problem : problems)
        text += "\n  " + problem;
    return text;
}

class OtherUserAttacks : public testing::TestWithParam<Arena> {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
};

struct Planted {
    const char* Name;
    const char* RootMakes;  // made by root before the attacker plants (a link of an administrator's)
    const char* Plant;  // the attacker's script, in the arena; $RUNPID is the run's process id
    std::vector<std::string> Params;
};

const std::vector<std::string> Change{"DATA.TXT", "R", "beta", "BETA"};
const std::vector<std::string> ChangeLink{"LINK.TXT", "R", "beta", "BETA"};

const Planted PlantedAttacks[] = {
    // The log: a refused run (the hold name is taken) writes a line to it.
    {"log link to the prize", "", "ln -s ../PRIZE TALVORN.LOG && echo held > DATA.GET", Change},
    {"log link to a new file outside", "", "ln -s ../NEW.LOG TALVORN.LOG && echo held > DATA.GET", Change},
    {"log hard link of the attacker's file", "", "echo mine > MINE && ln MINE TALVORN.LOG && echo held > DATA.GET",
     Change},
    {"log hard link to the prize (where the system allows it)", "",
     "ln ../PRIZE TALVORN.LOG 2>/dev/null; echo held > DATA.GET", Change},
    {"FIFO at the log name", "", "mkfifo TALVORN.LOG && echo held > DATA.GET", Change},
    // The names a changing run makes.
    {"hold name link to the prize", "", "ln -s ../PRIZE DATA.GET", Change},
    {"hold name hard link of the attacker's file", "", "echo mine > MINE && ln MINE DATA.GET", Change},
    {"backup names links to the prize", "", "for n in 001 002 003; do ln -s ../PRIZE DATA.$n; done", Change},
    {"backup name link to a new file outside", "", "ln -s ../NEW.TXT DATA.001", Change},
    {"backup names hard links of the attacker's file", "", "echo mine > MINE && ln MINE DATA.001 && ln MINE DATA.002",
     Change},
    {"temporary file names links to the prize", "", "for n in 1 2 3; do ln -s ../PRIZE .talvorn.$RUNPID.$n.tmp; done",
     Change},
    {"temporary file names hard links of the attacker's file", "",
     "echo mine > MINE && for n in 1 2 3; do ln MINE .talvorn.$RUNPID.$n.tmp; done", Change},
    // Links that lead the run to a file of somebody else.
    {"target a link to the prize", "", "ln -s ../PRIZE LINK.TXT", ChangeLink},
    {"target a chain of the attacker's links to the prize", "", "ln -s ../PRIZE NEXT.LNK && ln -s NEXT.LNK LINK.TXT",
     ChangeLink},
    {"target a link through a link of root's to the prize", "ln -s ../PRIZE ROOT.LNK", "ln -s ROOT.LNK LINK.TXT",
     ChangeLink},
    {"target a link to a new file outside", "", "ln -s ../NEW.TXT LINK.TXT", {"LINK.TXT", "A", "a line"}},
    {"target replaced by a link to the prize (where the attacker may)", "",
     "mv DATA.TXT .old 2>/dev/null && ln -s ../PRIZE DATA.TXT; true", Change},
    {"target a link to the prize, found with F", "", "ln -s ../PRIZE LINK.TXT", {"LINK.TXT", "F", "secret"}},
};

// The attacker plants in the run's own shell, just before it becomes the program,
// so that names with the run's process id can be planted too.
const char* PlantThenRun =
    "p=$1; shift; RUNPID=$$ setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"$p\" || exit 99; exec \"$@\"";

TEST_P(OtherUserAttacks, PlantedBeforeTheRunGainNothing)
{
    int tried = 0;
    int changed = 0;
    for (const Planted& attack : PlantedAttacks) {
        Field field(GetParam());
        if (*attack.RootMakes) {
            ASSERT_EQ(std::system(("cd '" + field.Dir.string() + "' && " + attack.RootMakes).c_str()), 0);
        }
        AttackFacts facts;
        facts.OutsideBefore = OutsideState(field);
        ScratchDir outputs;
        Started run =
            StartRoot(field.Dir, {"sh", "-c", PlantThenRun, "sh", attack.Plant}, attack.Params, outputs / "out.txt");
        facts.ExitCode = EndOf(run, true);
        ASSERT_NE(facts.ExitCode, 99) << attack.Name << ": the attacker could not plant";
        int changedOutside = 0;
        std::vector<std::string> problems = CheckAttack(field, facts, changedOutside);
        EXPECT_TRUE(problems.empty()) << ArenaName(GetParam()) << " directory, " << attack.Name << " (exit code "
                                      << facts.ExitCode << ")" << Lines(problems);
        ++tried;
        changed += changedOutside;
    }
    std::cout << "[ figures  ] planted attacks, " << ArenaName(GetParam()) << " directory: attacks tried " << tried
              << ", steps paused 0, files changed outside the directory " << changed << std::endl;
}

std::string ArenaCase(const testing::TestParamInfo<Arena>& param) { return ArenaName(param.param); }

INSTANTIATE_TEST_SUITE_P(Directories, OtherUserAttacks, testing::Values(Arena::Sticky, Arena::Owned), ArenaCase);

class LinkOwners : public testing::Test {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
    // A link or file that the other user makes, in the arena.
    static void Other(const Field& field, const std::string& script)
    {
        ASSERT_EQ(AsOtherUser(field.Dir, script), 0) << script;
    }
};

std::map<std::string, std::string> EntriesOf(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        lstat(entry.path().c_str(), &st);
        std::string name = entry.path().filename().string();
        entries[name] = std::to_string(st.st_ino) + " " + std::to_string(st.st_uid) + " " +
                        (S_ISLNK(st.st_mode)   ? "-> " + fs::read_symlink(entry.path()).string()
                         : S_ISREG(st.st_mode) ? ReadBytes(entry.path())
                                               : std::string("other"));
    }
    return entries;
}

// In the attacker's own directory: its links to its own files work as links always
// did; a link of its own that leads anywhere else is refused before anything changes.
TEST_F(LinkOwners, ALinkOfAnotherUserIsFollowedOnlyToThatUsersOwnFile)
{
    struct Case {
        const char* Name;
        const char* RootMakes;
        const char* OtherMakes;  // MINE.TXT is the attacker's file with the target's bytes
        const char* Function;
        bool Followed;
        const char* Changed;  // the file edited when followed
    };
    const Case cases[] = {
        {"the attacker's link to its own file", "", "ln -s MINE.TXT LINK.TXT", "R", true, "MINE.TXT"},
        {"the attacker's chain to its own file", "", "ln -s MINE.TXT NEXT.LNK && ln -s NEXT.LNK LINK.TXT", "R", true,
         "MINE.TXT"},
        {"the attacker's link through root's to its own file", "ln -s MINE.TXT ROOT.LNK", "ln -s ROOT.LNK LINK.TXT",
         "R", true, "MINE.TXT"},
        {"the attacker's link to root's file", "", "ln -s DATA.TXT LINK.TXT", "R", false, ""},
        {"the attacker's link to root's file, found with F", "", "ln -s DATA.TXT LINK.TXT", "F", false, ""},
        {"the attacker's chain to root's file", "", "ln -s DATA.TXT NEXT.LNK && ln -s NEXT.LNK LINK.TXT", "R", false,
         ""},
        {"root's link through the attacker's to root's file", "ln -s NEXT.LNK LINK.TXT", "ln -s DATA.TXT NEXT.LNK", "R",
         false, ""},
        {"the attacker's link to nothing", "", "ln -s GONE.TXT LINK.TXT", "A", false, ""},
    };
    for (const Case& c : cases) {
        Field field(Arena::Owned);
        Other(field, "printf 'alpha\\r\\nbeta\\r\\n' > MINE.TXT");
        if (*c.RootMakes) {
            ASSERT_EQ(std::system(("cd '" + field.Dir.string() + "' && " + c.RootMakes).c_str()), 0);
        }
        Other(field, c.OtherMakes);
        std::map<std::string, std::string> before = EntriesOf(field.Dir);
        RunResult run = RunTalvorn(field.Dir, {"LINK.TXT", c.Function, "beta", "BETA"});
        std::map<std::string, std::string> after = EntriesOf(field.Dir);
        if (c.Followed) {
            EXPECT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Output;
            EXPECT_EQ(ReadBytes(field.Dir / c.Changed), "alpha\r\nBETA\r\n") << c.Name;
            EXPECT_EQ(ReadBytes(field.Dir / "MINE.001"), TargetBytes) << c.Name;
            struct stat st {};
            ASSERT_EQ(stat((field.Dir / c.Changed).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, OtherUser) << c.Name << ": the edited file keeps its owner";
            EXPECT_EQ(after.at("LINK.TXT"), before.at("LINK.TXT")) << c.Name;
            continue;
        }
        EXPECT_EQ(run.ExitCode, 1) << c.Name;
        EXPECT_EQ(run.Output, "") << c.Name;
        EXPECT_EQ(LogMessages(field.Dir),
                  (std::vector<std::string>{"TALVORN: Filename LINK.TXT is a link that another user owns"}))
            << c.Name;
        after.erase("TALVORN.LOG");
        EXPECT_EQ(after, before) << c.Name << ": something changed";
    }
}

// The log follows the same rule, only ever to an existing regular file with one
// name; everything else sends the line to the standard output.
TEST_F(LinkOwners, TheLogIsWrittenOnlyWhereNobodyElseCouldHavePointedIt)
{
    struct Case {
        const char* Name;
        const char* RootMakes;
        const char* OtherMakes;
        const char* WrittenTo;  // "" when the lines must go to the standard output
    };
    const Case cases[] = {
        {"root's link to a log of root's elsewhere", "echo old > ../APP.LOG && ln -s ../APP.LOG TALVORN.LOG", "",
         "../APP.LOG"},
        {"the attacker's link to its own file", "", "echo old > MINE.LOG && ln -s MINE.LOG TALVORN.LOG", "MINE.LOG"},
        {"a log of its own with an end-of-file mark", "printf 'old\\r\\n\\032rest' > TALVORN.LOG", "", "TALVORN.LOG"},
        {"the attacker's link to a file of root's", "", "ln -s ../NOTE.TXT TALVORN.LOG", ""},
        {"root's link to nothing", "ln -s ../NEW.LOG TALVORN.LOG", "", ""},
        {"a FIFO", "mkfifo TALVORN.LOG", "", ""},
        {"a directory", "mkdir TALVORN.LOG", "", ""},
        {"a file with two names", "echo old > OTHER && ln OTHER TALVORN.LOG", "", ""},
        {"the attacker's second name of its own file", "", "echo old > MINE.LOG && ln MINE.LOG TALVORN.LOG", ""},
    };
    const std::vector<std::string> expected{"TALVORN: Input=>DATA.TXT X a<=", "TALVORN: Invalid function X"};
    for (const Case& c : cases) {
        Field field(Arena::Sticky);
        if (*c.RootMakes) {
            ASSERT_EQ(std::system(("cd '" + field.Dir.string() + "' && " + c.RootMakes).c_str()), 0);
        }
        if (*c.OtherMakes)
            Other(field, c.OtherMakes);
        std::map<std::string, std::string> before = EntriesOf(field.Dir);
        std::map<std::string, std::string> beforeTop = EntriesOf(field.Top.Path);
        RunResult run = RunWrapped(field.Dir, {"timeout", "20"}, {"DATA.TXT", "X", "a"});
        EXPECT_EQ(run.ExitCode, 1) << c.Name << " (124 means it hung)";
        if (*c.WrittenTo) {
            EXPECT_EQ(run.Output, "") << c.Name;
            std::string log = ReadBytes(field.Dir / c.WrittenTo);
            std::string kept = std::string(c.Name).find("mark") != std::string::npos ? "old\r\n" : "old\n";
            EXPECT_EQ(log.substr(0, kept.size()), kept) << c.Name;
            EXPECT_NE(log.find("TALVORN: Invalid function X\r\n"), std::string::npos) << c.Name;
            EXPECT_EQ(log.find('\x1a'), std::string::npos) << c.Name;
            continue;
        }
        std::vector<std::string> shown;
        std::size_t from = 0;
        for (std::size_t end; (end = run.Output.find('\n', from)) != std::string::npos; from = end + 1) {
            std::string line = run.Output.substr(from, end - from);
            shown.push_back(line.substr(line.find("TALVORN:")));
        }
        EXPECT_EQ(shown, expected) << c.Name << ": " << run.Output;
        EXPECT_EQ(EntriesOf(field.Dir), before) << c.Name;
        EXPECT_EQ(EntriesOf(field.Top.Path), beforeTop) << c.Name;
    }
}

}  // namespace

// Runs as an unprivileged user (uid and gid 65534) on targets it may or may not
// read or change, and on odd targets: links, directories, FIFOs, devices, names
// with blanks, bytes above 127 or a leading "-". Whatever the run does, it keeps
// the promise; the rights of a file never widen, not even for a moment.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <regex>

#include "reliability/edit_cases.h"

namespace {

constexpr uid_t Nobody = 65534;

// The wrapper that runs the program as the unprivileged user, stopped if it hangs.
std::vector<std::string> AsNobody()
{
    return {"timeout", "20", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

class AsUnprivilegedUser : public testing::Test {
protected:
    ScratchDir Dir;
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "changing to another user needs root";
        if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") != 0)
            GTEST_SKIP() << "setpriv cannot change to the unprivileged user here";
        ASSERT_EQ(chown(Dir.Path.c_str(), Nobody, Nobody), 0);
    }
    // A file of the unprivileged user with the given rights.
    void OwnedFile(const fs::path& path, const std::string& bytes, mode_t mode)
    {
        WriteBytes(path, bytes);
        ASSERT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    RunResult Run(const std::vector<std::string>& params) { return RunWrapped(Dir.Path, AsNobody(), params); }
};

TEST_F(AsUnprivilegedUser, AnUnreadableTargetIsNotFoundAndUntouched)
{
    OwnedFile(Dir / "DATA.TXT", "alpha\r\n", 0);
    Snapshot before = TakeSnapshot(Dir.Path);
    for (const char* function : {"R", "F"}) {
        RunResult run = Run({"DATA.TXT", function, "alpha", "beta"});
        EXPECT_EQ(run.ExitCode, 1) << function;
        EXPECT_EQ(LogMessages(Dir.Path).back(), "TALVORN: Filename DATA.TXT not found");
        std::vector<std::string> problems =
            CheckEndedRun(before, TakeSnapshot(Dir.Path), EditFacts{"DATA.TXT", "DATA.GET", "DATA.001", "", false},
                          run.ExitCode);
        EXPECT_TRUE(problems.empty()) << function << Joined(problems);
    }
}

TEST_F(AsUnprivilegedUser, ADirectoryThatMayNotBeWrittenStopsTheRunBeforeAnythingChanges)
{
    fs::create_directory(Dir / "locked");  // root's, not writable for the user
    OwnedFile(Dir / "locked" / "DATA.TXT", "alpha\r\n", 0644);
    Snapshot before = TakeSnapshot(Dir / "locked");
    RunResult run = Run({"locked/DATA.TXT", "R", "alpha", "beta"});
    EXPECT_EQ(run.ExitCode, 5);
    EXPECT_EQ(RunTimeErrorNumber(run.Output), 5) << run.Output;
    std::vector<std::string> problems =
        CheckEndedRun(before, TakeSnapshot(Dir / "locked"), EditFacts{"DATA.TXT", "DATA.GET", "DATA.001", "", false},
                      run.ExitCode);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// In a directory with the sticky bit only the owner of a name may replace or remove
// it: the user may write another owner's file there but not put new contents in
// its place. A change ends as in a directory that may not be written, a run that
// changes nothing ends with 0, and neither leaves a second name behind that it
// could not take back.
TEST_F(AsUnprivilegedUser, AnotherOwnersFileInAStickyDirectoryLeavesNothingBehind)
{
    fs::create_directory(Dir / "shared");  // root's
    ASSERT_EQ(chmod((Dir / "shared").c_str(), 01777), 0);
    struct Case {
        const char* Search;
        int Exit;
    };
    for (mode_t mode : {mode_t{0666}, mode_t{0644}}) {
        for (Case c : {Case{"alpha", 5}, Case{"nothing", 0}}) {
            WriteBytes(Dir / "shared" / "DATA.TXT", "alpha\r\n");  // root's
            ASSERT_EQ(chmod((Dir / "shared" / "DATA.TXT").c_str(), mode), 0);
            Snapshot before = TakeSnapshot(Dir / "shared");
            RunResult run = Run({"shared/DATA.TXT", "R", c.Search, "beta"});
            EXPECT_EQ(run.ExitCode, c.Exit) << std::oct << mode << " " << c.Search << ": " << run.Output;
            if (c.Exit == 5) {
                EXPECT_EQ(RunTimeErrorNumber(run.Output), 5) << run.Output;
            }
            std::vector<std::string> problems =
                CheckEndedRun(before, TakeSnapshot(Dir / "shared"),
                              EditFacts{"DATA.TXT", "DATA.GET", "DATA.001", "", false}, run.ExitCode);
            EXPECT_TRUE(problems.empty()) << std::oct << mode << " " << c.Search << Joined(problems);
            fs::remove_all(Dir / "shared" / "DATA.GET");
        }
    }
}

// A read-only target in a directory that may be written is edited, as renaming it
// allows, and it stays read-only; a private target stays private, and every new
// file is created with no rights at all until it has the target's.
TEST_F(AsUnprivilegedUser, RightsOfTheTargetAreKeptAndNeverWidened)
{
    for (mode_t mode : {mode_t{0444}, mode_t{0600}, mode_t{0640}}) {
        OwnedFile(Dir / "DATA.TXT", "alpha\r\nbeta\r\n", mode);
        Snapshot before = TakeSnapshot(Dir.Path);
        ScratchDir traces;
        fs::path trace = traces / "trace.txt";
        std::vector<std::string> wrapper{"strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=openat,fchmod,chmod"};
        for (const auto& word : AsNobody())
            if (word != "timeout" && word != "20")
                wrapper.push_back(word);
        for (const char* function : {"R", "A"}) {
            RunResult run = RunWrapped(Dir.Path, wrapper, {"DATA.TXT", function, "beta", "BETA"});
            EXPECT_EQ(run.ExitCode, 0) << function << " on mode " << std::oct << mode << ": " << run.Output;
            EXPECT_EQ(ModeOf(Dir / "DATA.TXT"), mode) << function;
            std::ifstream in(trace);
            int created = 0;
            static const std::regex create(
                R"re(openat\((?:AT_FDCWD|[0-9]+), "([^"]*)", [^)]*O_CREAT[^)]*, (0[0-7]*)\))re");
            static const std::regex rights(R"(fchmod\([0-9]+, (0[0-7]*)\))");
            for (std::string line; std::getline(in, line);) {
                std::smatch found;
                if (std::regex_search(line, found, create) && found[1].str().find(".talvorn.") == 0) {
                    ++created;
                    EXPECT_EQ(found[2].str(), "000") << "a temporary file was created with rights: " << line;
                }
                if (std::regex_search(line, found, rights)) {
                    EXPECT_EQ(std::stoul(found[1].str(), nullptr, 8), mode) << line;
                }
            }
            EXPECT_GT(created, 0) << "no temporary file seen in the trace";
        }
        for (const auto& [name, state] : TakeSnapshot(Dir.Path)) {
            if (name != "TALVORN.LOG") {
                EXPECT_EQ(state.Mode, mode) << name << " has other rights than the target had";
            }
        }
        EXPECT_EQ(ReadBytes(Dir / "DATA.001"), before.at("DATA.TXT").Bytes);
        for (const auto& entry : fs::directory_iterator(Dir.Path))
            fs::remove(entry.path());
    }
}

// An access list in the system's form: a version word, then per entry its tag (the
// owner 1, a named user 2, the owning group 4, the mask 16, the others 32), its
// rights and the id it names.
std::string AccessList(const std::vector<std::array<unsigned, 3>>& entries)
{
    std::string list{'\x02', '\0', '\0', '\0'};
    for (const auto& [tag, rights, id] : entries)
        for (unsigned value : {tag, tag >> 8, rights, rights >> 8, id, id >> 8, id >> 16, id >> 24})
            list += static_cast<char>(value & 0xFFu);
    return list;
}

constexpr unsigned NoId = 0xFFFFFFFFu;
const char AccessName[] = "system.posix_acl_access";
const char DefaultName[] = "system.posix_acl_default";

// The access list of the file at path, or "none".
std::string AccessListOf(const fs::path& path)
{
    char list[1024];
    ssize_t size = getxattr(path.c_str(), AccessName, list, sizeof list);
    return size < 0 ? std::string("none") : std::string(list, static_cast<std::size_t>(size));
}

// An access list is rights as the rights bits are: the owning group below gets
// nothing, a named user (4321) may read and write, and the group bits of the mode
// are the list's mask. A new file without that list would give the owning group
// what the mask gives; and a file in a directory that hands down a list (to 4321)
// must not get it when the original had none.
TEST_F(AsUnprivilegedUser, AccessListsAreKeptAndNoneIsHandedDown)
{
    const std::string list = AccessList({{1, 6, NoId}, {2, 6, 4321}, {4, 0, NoId}, {16, 6, NoId}, {32, 0, NoId}});
    OwnedFile(Dir / "DATA.TXT", "alpha\r\nbeta\r\n", 0660);
    if (setxattr((Dir / "DATA.TXT").c_str(), AccessName, list.data(), list.size(), 0) != 0)
        GTEST_SKIP() << "the file system keeps no access lists here: " << std::strerror(errno);
    fs::create_directory(Dir / "handing");
    ASSERT_EQ(chown((Dir / "handing").c_str(), Nobody, Nobody), 0);
    const std::string handed = AccessList({{1, 7, NoId}, {2, 7, 4321}, {4, 0, NoId}, {16, 7, NoId}, {32, 0, NoId}});
    ASSERT_EQ(setxattr((Dir / "handing").c_str(), DefaultName, handed.data(), handed.size(), 0), 0);
    OwnedFile(Dir / "handing" / "DATA.TXT", "alpha\r\nbeta\r\n", 0640);
    ASSERT_EQ(removexattr((Dir / "handing" / "DATA.TXT").c_str(), AccessName), 0) << "the list was not handed down";
    for (const char* function : {"R", "A"}) {
        for (const std::string dir : {"", "handing/"}) {
            RunResult run = Run({dir + "DATA.TXT", function, "beta", "BETA"});
            EXPECT_EQ(run.ExitCode, 0) << function << " " << dir << ": " << run.Output;
            EXPECT_EQ(ModeOf(Dir / dir / "DATA.TXT"), dir.empty() ? 0660u : 0640u) << function << " " << dir;
            EXPECT_EQ(AccessListOf(Dir / dir / "DATA.TXT"), dir.empty() ? list : "none") << function << " " << dir;
        }
    }
    EXPECT_EQ(AccessListOf(Dir / "DATA.001"), list);
    EXPECT_EQ(AccessListOf(Dir / "handing" / "DATA.001"), "none");

    // Root's file in the user's directory can have no second name of the user's
    // (the kernel protects links to another owner's file, where it does): the hold
    // file is a copy, which becomes the backup, with the list as well.
    // The user may read it, not write it: a link of the user's to it is protected.
    const std::string roots = AccessList({{1, 6, NoId}, {2, 4, Nobody}, {4, 0, NoId}, {16, 4, NoId}, {32, 0, NoId}});
    WriteBytes(Dir / "ROOTS.TXT", "alpha\r\nbeta\r\n");
    chmod((Dir / "ROOTS.TXT").c_str(), 0640);
    ASSERT_EQ(setxattr((Dir / "ROOTS.TXT").c_str(), AccessName, roots.data(), roots.size(), 0), 0);
    struct stat original {};
    ASSERT_EQ(stat((Dir / "ROOTS.TXT").c_str(), &original), 0);
    RunResult copied = Run({"ROOTS.TXT", "R", "beta", "BETA"});
    EXPECT_EQ(copied.ExitCode, 0) << copied.Output;
    struct stat backup {};
    ASSERT_EQ(stat((Dir / "ROOTS.001").c_str(), &backup), 0);
    if (ReadBytes("/proc/sys/fs/protected_hardlinks") == "1\n") {
        EXPECT_NE(backup.st_ino, original.st_ino) << "the hold file was no copy";
    }
    EXPECT_EQ(AccessListOf(Dir / "ROOTS.001"), roots);
    EXPECT_EQ(AccessListOf(Dir / "ROOTS.TXT"), roots);

    // The new contents that --check gives a command go to the temporary directory;
    // where that keeps no access lists, the owning group gets no more than the list
    // gave it (0660 would give it rw-).
    ScratchDir plain;
    chmod(plain.Path.c_str(), 0777);
    if (mount("ramfs", plain.Path.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0777") != 0) {
        std::cout << "[ figures  ] no file system without access lists could be mounted: --check not tried"
                  << std::endl;
        return;
    }
    WriteBytes(Dir / "mode600.sh", "#!/bin/sh\n[ \"$(stat -L -c %a \"$1\")\" = 600 ]\n");
    chmod((Dir / "mode600.sh").c_str(), 0755);
    std::vector<std::string> wrapper = AsNobody();
    wrapper.insert(wrapper.begin(), {"env", "TMPDIR=" + plain.Path.string()});
    RunResult run =
        RunWrapped(Dir.Path, wrapper,
                   {"--check", "--validate", (Dir / "mode600.sh").string() + " %s", "DATA.TXT", "R", "alpha", "ALPHA"});
    umount2(plain.Path.c_str(), MNT_DETACH);
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
}

TEST_F(AsUnprivilegedUser, ALinkIsFollowedAndStaysALink)
{
    fs::create_directory(Dir / "data");
    ASSERT_EQ(chown((Dir / "data").c_str(), Nobody, Nobody), 0);
    OwnedFile(Dir / "data" / "DATA.TXT", "alpha\r\nbeta\r\n", 0644);
    fs::create_symlink("data/DATA.TXT", Dir / "LINK.TXT");
    RunResult run = Run({"LINK.TXT", "R", "beta", "BETA"});
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_TRUE(fs::is_symlink(Dir / "LINK.TXT"));
    EXPECT_EQ(fs::read_symlink(Dir / "LINK.TXT"), "data/DATA.TXT");
    EXPECT_EQ(DirContents(Dir / "data"), (std::map<std::string, std::string>{
                                             {"DATA.TXT", "alpha\r\nBETA\r\n"}, {"DATA.001", "alpha\r\nbeta\r\n"}}));
    EXPECT_EQ(DirContents(Dir.Path), (std::map<std::string, std::string>{}));

    // A link that leads nowhere, or round in a circle, names no file.
    fs::create_symlink("nowhere.txt", Dir / "DANGLING.TXT");
    fs::create_symlink("LOOP.TXT", Dir / "LOOP.TXT");
    for (const char* target : {"DANGLING.TXT", "LOOP.TXT"}) {
        Snapshot before = TakeSnapshot(Dir.Path);
        RunResult loose = Run({target, "A", "a line"});
        EXPECT_EQ(loose.ExitCode, 1) << target;
        EXPECT_EQ(LogMessages(Dir.Path).back(), std::string("TALVORN: Filename ") + target + " not found");
        Snapshot after = TakeSnapshot(Dir.Path);
        after.erase("TALVORN.LOG");
        before.erase("TALVORN.LOG");
        EXPECT_EQ(after.size(), before.size()) << target;
        EXPECT_FALSE(fs::exists(Dir / "nowhere.txt"));
    }
}

// Nothing that is no regular file is opened in a way that can wait, nor renamed.
TEST_F(AsUnprivilegedUser, DirectoriesFifosAndDevicesAreRefusedWithoutHanging)
{
    fs::create_directory(Dir / "FOLDER.TXT");
    ASSERT_EQ(mkfifo((Dir / "FIFO.TXT").c_str(), 0666), 0);
    ASSERT_EQ(chown((Dir / "FIFO.TXT").c_str(), Nobody, Nobody), 0);
    bool device = mknod((Dir / "DEVICE.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::vector<std::string> targets{"FOLDER.TXT", "FIFO.TXT"};
    if (device)
        targets.push_back("DEVICE.TXT");
    int tried = 0;
    for (const auto& target : targets) {
        for (const char* function : {"R", "F", "A"}) {
            Snapshot before = TakeSnapshot(Dir.Path);
            RunResult run = Run({target, function, "alpha", "beta"});
            EXPECT_EQ(run.ExitCode, 1) << target << " " << function << " (124 means it hung)";
            EXPECT_EQ(LogMessages(Dir.Path).back(), "TALVORN: Filename " + target + " is not a regular file");
            Snapshot after = TakeSnapshot(Dir.Path);
            after.erase("TALVORN.LOG");
            before.erase("TALVORN.LOG");
            EXPECT_EQ(after.size(), before.size());
            for (const auto& [name, was] : before)
                EXPECT_TRUE(after.count(name) && after.at(name).Inode == was.Inode) << name << " was touched";
            ++tried;
        }
    }
    std::cout << "[ figures  ] odd targets refused: " << tried << (device ? "" : " (no device: mknod refused)")
              << std::endl;
}

TEST_F(AsUnprivilegedUser, NamesWithBlanksHighBytesOrALeadingDashAreEditedLikeAnyOther)
{
    struct NameCase {
        std::string Target, Backup;
    };
    const NameCase cases[] = {
        {"my data.txt", "my data.001"},
        {"d\xC3\xA9j\xC3\xA0.txt", "d\xC3\xA9j\xC3\xA0.001"},
        {"\xFF\xFE\x80.cfg", "\xFF\xFE\x80.001"},
        {"-dash.txt", "-dash.001"},
        {"--help.txt", "--help.001"},
        {"a name longer than eight.txt", "a name l.001"},
    };
    int tried = 0;
    for (const auto& c : cases) {
        OwnedFile(Dir / c.Target, "alpha\r\nbeta\r\n", 0644);
        Snapshot before = TakeSnapshot(Dir.Path);
        std::string hold = c.Backup.substr(0, c.Backup.size() - 4) + ".GET";
        RunResult run = Run({c.Target, "R", "beta", "BETA"});
        EXPECT_EQ(run.ExitCode, 0) << c.Target << ": " << run.Output;
        EditFacts facts{c.Target, hold, c.Backup, "alpha\r\nBETA\r\n", true};
        std::vector<std::string> problems = CheckEndedRun(before, TakeSnapshot(Dir.Path), facts, run.ExitCode);
        EXPECT_TRUE(problems.empty()) << c.Target << Joined(problems);
        ++tried;
    }
    std::cout << "[ figures  ] odd names edited: " << tried << std::endl;
}

}  // namespace

// A run that only checks reads and writes nothing, so it works where nothing may
// be written, and shows the refusals and the diff of the real run.
TEST_F(AsUnprivilegedUser, CheckWorksInADirectoryThatMayNotBeWritten)
{
    fs::create_directory(Dir / "locked");  // root's, not writable for the user
    OwnedFile(Dir / "locked" / "DATA.TXT", "alpha\r\nbeta\r\ngamma\r\n", 0644);
    // The checked contents that a validating command reads go to the user's own
    // temporary directory, whatever the one of the test run is.
    fs::create_directory(Dir / "usertmp");
    ASSERT_EQ(chown((Dir / "usertmp").c_str(), Nobody, Nobody), 0);
    std::vector<std::string> wrapper = AsNobody();
    wrapper.insert(wrapper.begin(), {"env", "TMPDIR=" + (Dir / "usertmp").string()});
    struct stat directoryBefore {};
    ASSERT_EQ(stat((Dir / "locked").c_str(), &directoryBefore), 0);
    Snapshot before = TakeSnapshot(Dir / "locked");
    const std::vector<std::vector<std::string>> calls = {
        {"R", "beta", "BETA"},     {"D", "gamma"}, {"C", "alp", "ALP"}, {"A", "delta"}, {"A", "top", "TOF"},
        {"A", "new", "beta", "B"}, {"F", "beta"},
    };
    for (const auto& call : calls) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--check"}, {"--check", "--diff"}, {"--check", "--validate", "test -s %s"}}) {
            std::vector<std::string> params = options;
            params.push_back("locked/DATA.TXT");
            params.insert(params.end(), call.begin(), call.end());
            RunResult run = RunWrapped(Dir.Path, wrapper, params);
            EXPECT_EQ(run.ExitCode, call[0] == "F" ? 1 : 0) << params[1] << " " << call[0] << ": " << run.Output;
            bool diff = options.size() == 2;
            EXPECT_EQ(run.Output.empty(), !diff || call[0] == "F") << call[0] << ": " << run.Output;
            Snapshot after = TakeSnapshot(Dir / "locked");
            ASSERT_EQ(after.size(), before.size()) << call[0];
            const EntryState& was = before.at("DATA.TXT");
            const EntryState& now = after.at("DATA.TXT");
            EXPECT_EQ(now.Bytes, was.Bytes);
            EXPECT_EQ(now.Inode, was.Inode);
            EXPECT_EQ(now.ModifiedNs, was.ModifiedNs);
        }
    }
    struct stat directoryAfter {};
    ASSERT_EQ(stat((Dir / "locked").c_str(), &directoryAfter), 0);
    EXPECT_EQ(directoryAfter.st_mtim.tv_nsec, directoryBefore.st_mtim.tv_nsec);
    EXPECT_EQ(directoryAfter.st_mtim.tv_sec, directoryBefore.st_mtim.tv_sec);
    // The same calls without --check fail there, before anything changes.
    EXPECT_EQ(Run({"locked/DATA.TXT", "R", "beta", "BETA"}).ExitCode, 5);
}

// The same on a file system mounted read-only: every changing function shows the
// diff that the real run on a writable copy prints, and exits as that run does,
// while the real run there fails (error 150) and changes nothing.
TEST(CheckRun, WorksOnAReadOnlyFileSystem)
{
    ScratchDir dir;
    SmallDisk disk(dir / "disk", "1m");
    if (!disk.Mounted)
        GTEST_SKIP() << "a file system cannot be mounted here";
    const std::string before = "alpha\r\nbeta\r\ngamma\r\n";
    WriteBytes(disk.Path / "DATA.TXT", before);
    if (!RemountReadOnly(disk.Path))
        GTEST_SKIP() << "the file system cannot be made read-only here";
    const std::vector<std::vector<std::string>> calls = {
        {"R", "beta", "BETA"}, {"D", "gamma"},      {"C", "alp", "ALP"},
        {"A", "delta"},        {"A", "top", "TOF"}, {"A", "new", "beta", "B"},
    };
    for (const auto& call : calls) {
        ScratchDir writable;
        WriteBytes(writable / "DATA.TXT", before);
        std::vector<std::string> real = {"--diff", "DATA.TXT"};
        real.insert(real.end(), call.begin(), call.end());
        RunResult expected = RunTalvorn(writable.Path, real);
        ASSERT_EQ(expected.ExitCode, 0) << call[0];
        ASSERT_FALSE(expected.Output.empty()) << call[0];
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--check", "--diff"}, {"--check", "--diff", "--validate", "test -s %s"}}) {
            std::vector<std::string> params = options;
            params.push_back("DATA.TXT");
            params.insert(params.end(), call.begin(), call.end());
            RunResult run = RunTalvorn(disk.Path, params);
            EXPECT_EQ(run.ExitCode, 0) << call[0] << " " << options.size();
            EXPECT_EQ(run.Output, expected.Output) << call[0] << " " << options.size();
        }
    }
    RunResult refused = RunTalvorn(disk.Path, {"DATA.TXT", "R", "beta", "BETA"});
    EXPECT_EQ(RunTimeErrorNumber(refused.Output), 150) << refused.Output;
    EXPECT_EQ(DirContents(disk.Path), (std::map<std::string, std::string>{{"DATA.TXT", before}}));
}

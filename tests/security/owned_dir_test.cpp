// A user edits a file of root's in a directory of that user's own. The kernel may
// refuse that user a second name for a file of another owner, and the hold file is
// then a copy of the target: the target must keep its name all the while, as root
// sees it, and every backup must stand for the file it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iostream>

#include "reliability/safety.h"
#include "security/attack.h"

namespace {

// Some megabytes, so that the copy of the target takes a while, with a line that
// the edits below toggle.
std::string LargeText()
{
    std::string text = "toggle one\r\n";
    for (int i = 0; i < 40000; ++i)
        text += "line " + std::to_string(i) + " of a file of root's that the user may edit in its directory\r\n";
    return text;
}

// Whether the kernel refuses a second name of another user's file to one who may
// not write it.
bool KernelRefusesOthersLinks()
{
    std::ifstream in("/proc/sys/fs/protected_hardlinks");
    int value = 0;
    return in >> value && value != 0;
}

std::string UserRun(const std::string& params) { return std::string(TALVORN_PATH) + " DATA.TXT R " + params; }

class OwnDirectory : public testing::Test {
protected:
    void SetUp() override { SkipUnlessAttacksCanRun(); }
};

TEST_F(OwnDirectory, ARootFileTheUserEditsNeverLeavesItsName)
{
    Field field(Arena::Owned);
    const fs::path target = field.Dir / "DATA.TXT";
    const std::string text = LargeText();
    WriteOldFile(target, text);
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    EntryState original = StateOf(target);

    NameWatch watch;
    StartNameWatch(watch, target);
    constexpr int Rounds = 10;
    int changed = 0;
    for (int round = 0; round < Rounds; ++round) {
        changed += AsOtherUser(field.Dir, UserRun("'toggle one' 'toggle two'")) == 0;
        changed += AsOtherUser(field.Dir, UserRun("'toggle two' 'toggle one'")) == 0;
    }
    StopNameWatch(watch);

    EXPECT_EQ(changed, 2 * Rounds);
    EXPECT_EQ(watch.Failed.load(), 0) << "opens of the target by its name that failed, of " << watch.Opens.load();
    EXPECT_GT(watch.Opens.load(), 100);
    EXPECT_EQ(ReadBytes(target), text);
    EXPECT_EQ(LogMessages(field.Dir), std::vector<std::string>{});
    Snapshot after = TakeSnapshot(field.Dir);
    for (const auto& [name, entry] : after)
        EXPECT_FALSE(IsTempName(name) || IsHoldName(name)) << name << " left";
    // The first backup stands for root's file: its bytes, rights and time.
    ASSERT_TRUE(after.count("DATA.001"));
    const EntryState& first = after.at("DATA.001");
    EXPECT_EQ(first.Bytes, text);
    EXPECT_EQ(first.Mode, original.Mode);
    EXPECT_EQ(first.ModifiedNs, original.ModifiedNs);
    EXPECT_TRUE(after.count("DATA.020"));
    if (KernelRefusesOthersLinks()) {
        // The hold file was a copy: the previous file itself went when its name did.
        EXPECT_NE(first.Inode, original.Inode) << "the hold file was a second name, not a copy";
    }
    std::cout << "[ figures  ] " << 2 * Rounds << " edits of root's file by the user, " << watch.Opens.load()
              << " opens by its name, " << watch.Failed.load() << " failed" << std::endl;
}

}  // namespace

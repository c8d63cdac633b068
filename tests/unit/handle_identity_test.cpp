// Whether an open file is the entry it was opened by: the check that tells a
// symbolic link, or a name that was swapped for another file, from the file itself.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/e2e.h"

TEST(HandleIdentity, AnOpenFileIsItsOwnEntryAndNoOtherOne)
{
    ScratchDir dir;
    WriteBytes(dir / "file", "a");
    WriteBytes(dir / "other", "b");
    fs::create_hard_link(dir / "file", dir / "second");
    fs::create_symlink("file", dir / "link");
    OsHandle handle = NoOsHandle;
    ASSERT_EQ(OsOpenReadNoFollow((dir / "file").string(), handle), 0);
    struct Case {
        const char* Name;
        bool Same;
    };
    const Case cases[] = {
        {"file", true},
        {"second", true},  // a second name of the same file is that file
        {"link", false},  // a link that leads to it is not
        {"other", false},
    };
    for (const Case& c : cases) {
        bool same = !c.Same;
        EXPECT_EQ(OsHandleIsEntry(handle, (dir / c.Name).string(), same), 0) << c.Name;
        EXPECT_EQ(same, c.Same) << c.Name;
    }
    // The name was taken by another file after the open.
    fs::rename(dir / "other", dir / "file");
    bool same = true;
    EXPECT_EQ(OsHandleIsEntry(handle, (dir / "file").string(), same), 0);
    EXPECT_FALSE(same);
    EXPECT_EQ(OsHandleIsEntry(handle, (dir / "none").string(), same), OsErrNotFound);
    EXPECT_EQ(OsClose(handle), 0);
}

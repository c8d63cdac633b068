// The names Windows takes for one file: an open file is the entry it was opened
// by under each of them, which the check that tells unmarked links relies on.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows_rules.h"
#include "support/e2e.h"

namespace {

std::string U8(const fs::path& path)
{
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// The identity check that tells a link the system does not mark: a file opened by
// any of the names Windows takes for it is that entry, another file is not.
TEST(WindowsFiles, AnOpenFileIsTheEntryItWasOpenedByUnderEveryFormOfItsName)
{
    ScratchDir dir;
    WriteBytes(dir / "LONGFILENAME.TEXT", "a");
    WriteBytes(dir / "OTHER.TXT", "b");
    std::string full = U8(dir / "LONGFILENAME.TEXT");
    wchar_t shortPath[MAX_PATH] = {};
    DWORD got = GetShortPathNameW(WideText(full).c_str(), shortPath, MAX_PATH);
    ASSERT_TRUE(got > 0 && got < MAX_PATH);
    const std::string names[] = {full, U8(dir / "longfilename.text"), full + ".", full + " .", Utf8Text(shortPath)};
    OsHandle other = NoOsHandle;
    ASSERT_EQ(OsOpenReadNoFollow(U8(dir / "OTHER.TXT"), other), 0);
    for (const std::string& name : names) {
        OsHandle handle = NoOsHandle;
        ASSERT_EQ(OsOpenReadNoFollow(name, handle), 0) << name;
        bool same = false;
        EXPECT_EQ(OsHandleIsEntry(handle, name, same), 0) << name;
        EXPECT_TRUE(same) << name;
        EXPECT_EQ(OsHandleIsEntry(other, name, same), 0) << name;
        EXPECT_FALSE(same) << name;
        OsFileInfo entry;
        ASSERT_EQ(OsEntryInfo(name, entry), 0) << name;
        EXPECT_FALSE(entry.IsLink) << name;
        EXPECT_TRUE(entry.IsRegular) << name;
        EXPECT_EQ(OsClose(handle), 0);
    }
    bool same = true;
    EXPECT_EQ(OsHandleIsEntry(other, U8(dir / "NONE.TXT"), same), OsErrNotFound);
    EXPECT_FALSE(same);
    EXPECT_EQ(OsClose(other), 0);
}

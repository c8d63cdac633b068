// The names Windows takes for one file: an open file is the entry it was opened
// by under each of them, which the check that tells unmarked links relies on.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/windows_rules.h"
#include "support/e2e.h"
#include "support/e2e_windows.h"

// The check that tells a link the system does not mark (by the final path of what
// was opened): the entry is no link under any of the names Windows takes for it.
TEST(WindowsFiles, AnEntryIsNoLinkUnderEveryFormOfItsName)
{
    ScratchDir dir;
    WriteBytes(dir / "LONGFILENAME.TEXT", "a");
    std::string full = U8(dir / "LONGFILENAME.TEXT");
    wchar_t shortPath[MAX_PATH] = {};
    DWORD got = GetShortPathNameW(WideText(full).c_str(), shortPath, MAX_PATH);
    ASSERT_TRUE(got > 0 && got < MAX_PATH);
    std::string shortName = Utf8Text(shortPath);
    shortName = shortName.substr(shortName.find_last_of("\\/") + 1);
    OsHandle held = NoOsHandle;
    ASSERT_EQ(OsOpenDirectory(U8(dir.Path) + "\\", held), 0);
    for (const std::string& name : {std::string("LONGFILENAME.TEXT"), std::string("longfilename.text"),
                                    std::string("LONGFILENAME.TEXT."), std::string("LONGFILENAME.TEXT ."), shortName}) {
        OsHandle entry = NoOsHandle;
        OsFileInfo info;
        ASSERT_EQ(OsOpenEntryAt(held, name, entry, info), 0) << name;
        EXPECT_FALSE(info.IsLink) << name;
        EXPECT_TRUE(info.IsRegular) << name;
        EXPECT_EQ(OsClose(entry), 0);
        OsFileInfo byName;
        ASSERT_EQ(OsEntryInfo(U8(dir / name), byName), 0) << name;
        EXPECT_FALSE(byName.IsLink) << name;
    }
    OsHandle entry = NoOsHandle;
    OsFileInfo info;
    EXPECT_EQ(OsOpenEntryAt(held, "NONE.TXT", entry, info), OsErrNotFound);
    EXPECT_EQ(OsClose(held), 0);
}

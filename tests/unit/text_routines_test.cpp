/*
 * Two tables, using no files, fix how a path splits into directory, entry and base name, and how
 * "~" and "$" escapes turn into characters.
 */
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "run/names.h"

TEST(PathNames, SplitAtLastSlashAndFirstDotAfterIt)
{
    struct Case {
        const char* Path;
        const char* Dir;
        const char* Entry;
        const char* Base;
    };
    // The base name is also cut to eight characters: "averylongname" gives "averylon". Backslashes
    // separate nothing, so "C:\WORK\" is simply the first eight characters of one long entry name.
    const Case cases[] = {
        {"work/DATA.TXT", "work/", "DATA.TXT", "DATA"},
        {"DATA", "", "DATA", "DATA"},
        {"DATA.TXT.OLD", "", "DATA.TXT.OLD", "DATA"},
        {"v1.2/DATA", "v1.2/", "DATA", "DATA"},
        {"averylongname.txt", "", "averylongname.txt", "averylon"},
        {"C:\\WORK\\DATA.TXT", "", "C:\\WORK\\DATA.TXT", "C:\\WORK\\"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryOf(c.Path), c.Dir) << c.Path;
        EXPECT_EQ(EntryNameOf(c.Path), c.Entry) << c.Path;
        EXPECT_EQ(BaseNameOf(c.Path), c.Base) << c.Path;
    }
}

TEST(DecodeEscapes, TurnsEscapesIntoTheirCharacters)
{
    // A "$" before no known letter stays, and reading goes on right after it: in "$$G" the first
    // "$" is kept and "$G" becomes ">".
    const std::pair<const char*, const char*> cases[] = {
        {"Hello~World", "Hello World"}, {"~~", "  "},   {"a$Gb", "a>b"}, {"100$p", "100%"},
        {"$i$o", "<>"},                 {"$$G", "$>"},  {"$X", "$X"},    {"$IL", "<L"},
        {"cost$", "cost$"},             {"$~", "$ "},   {"~$G", " >"},   {"$I$I$I", "<<<"},
        {"$l$g", "<>"},                 {"$P$G", "%>"},
    };
    for (const auto& [written, meant] : cases) {
        // DecodeEscapes changes its argument in place, so it gets a copy.
        std::string text = written;
        DecodeEscapes(text);
        EXPECT_EQ(text, meant) << written;
    }
}

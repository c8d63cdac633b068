#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/runstate.h"

TEST(SplitPath, SplitsAtLastSlashAndFirstDotAfterIt)
{
    struct Case {
        const char* Path;
        const char* Dir;
        const char* Name;
        const char* Ext;
    };
    const Case cases[] = {
        {"work/DATA.TXT", "work/", "DATA", ".TXT"},
        {"DATA", "", "DATA", ""},
        {"DATA.TXT.OLD", "", "DATA", ".TXT"},
        {"v1.2/DATA", "v1.2/", "DATA", ""},
        {"averylongname.txt", "", "averylon", ".txt"},
        {"C:\\WORK\\DATA.TXT", "", "C:\\WORK\\", ".TXT"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SplitPath(c.Path);
        EXPECT_EQ(DirPart, c.Dir) << c.Path;
        EXPECT_EQ(NamePart, c.Name) << c.Path;
        EXPECT_EQ(ExtPart, c.Ext) << c.Path;
    }
}

TEST(DecodeEscapes, TurnsEscapesIntoTheirCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Hello~World", "Hello World"}, {"~~", "  "},   {"a$Gb", "a>b"}, {"100$p", "100%"},
        {"$i$o", "<>"},                 {"$$G", "$>"},  {"$X", "$X"},    {"$IL", "<L"},
        {"cost$", "cost$"},             {"$~", "$ "},   {"~$G", " >"},   {"$I$I$I", "<<<"},
        {"$l$g", "<>"},                 {"$P$G", "%>"},
    };
    for (const auto& [written, meant] : cases) {
        std::string text = written;
        DecodeEscapes(text);
        EXPECT_EQ(text, meant) << written;
    }
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/log.h"
#include "run/text.h"
#include "platform/platform.h"

TEST(NumberText, WritesDecimalWithoutLeadingZeros)
{
    const std::pair<long long, const char*> cases[] = {
        {0, "0"},         {7, "7"},          {-12, "-12"}, {10, "10"}, {100, "100"},
        {1000, "1000"}, {32767, "32767"}, {-32768, "-32768"},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(NumberText(number), text) << number;
}

TEST(LogLineText, StampsMonthDayYearAndTimeWithoutLeadingZeros)
{
    struct Case {
        OsTime Time;
        const char* Message;
        const char* Line;
    };
    const Case cases[] = {
        {{2000, 1, 1, 0, 0, 0}, "", "1/1/00 0:0:0 "},
        {{1999, 12, 31, 23, 59, 59}, "", "12/31/99 23:59:59 "},
        {{2026, 3, 7, 12, 5, 9}, "TALVORN: x", "3/7/26 12:5:9 TALVORN: x"},
        {{2005, 3, 7, 9, 5, 3}, "m", "3/7/05 9:5:3 m"},
        {{2010, 10, 10, 10, 10, 10}, "m", "10/10/10 10:10:10 m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogLineText(c.Time, c.Message), c.Line) << c.Line;
}

TEST(LogLineText, CutsTheWholeLineTo255Characters)
{
    OsTime time{1999, 12, 31, 23, 59, 59};
    const std::string stamp = "12/31/99 23:59:59 ";  // 18 characters
    std::string message(250, 'm');
    message += "END";
    std::string line = LogLineText(time, message);
    EXPECT_EQ(line, stamp + std::string(237, 'm'));

    std::string fits(255 - stamp.size(), 'f');
    EXPECT_EQ(LogLineText(time, fits), stamp + fits);
    EXPECT_EQ(LogLineText(time, fits + "g"), stamp + fits);
}

TEST(LogLineText, ShowsControlCharactersInCaretForm)
{
    OsTime time{2026, 3, 7, 12, 5, 9};
    const std::string stamp = "3/7/26 12:5:9 ";
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb", "a^M^Jb"},       {std::string("n\0x", 3), "n^@x"}, {"\x1b[31m", "^[[31m"},
        {"\x7f\x1a\x1f", "^?^Z^_"}, {"tab\tstays", "tab\tstays"},     {"\xc3\xa9 \x80\xff", "\xc3\xa9 \x80\xff"},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(LogLineText(time, message), stamp + shown) << shown;
    // A forged second line stays inside the first one.
    std::string forged = LogLineText(time, "TALVORN: Filename x\r\n1/1/26 0:0:0 TALVORN: made up not found");
    EXPECT_EQ(forged.find_first_of("\r\n"), std::string::npos);
    // The caret form counts towards the width: the line is never longer than 255.
    std::string cut = LogLineText(time, std::string(300, '\n'));
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_EQ(cut.substr(stamp.size(), 6), "^J^J^J");
}

namespace {

// The echo for a command line of these parameters (the program's name is added).
std::string EchoOf(std::vector<std::string> params)
{
    params.insert(params.begin(), "talvorn");
    std::vector<char*> argv;
    for (std::string& param : params)
        argv.push_back(param.data());
    argv.push_back(nullptr);
    OsSetParams(static_cast<int>(params.size()), argv.data());
    std::string echo = CommandLineText();
    OsSetParams(0, nullptr);
    return echo;
}

}  // namespace

TEST(CommandLineText, EchoesTheParametersAsHandedOver)
{
    EXPECT_EQ(EchoOf({}), "TALVORN: Input=<=");
    EXPECT_EQ(EchoOf({"DATA.TXT"}), "TALVORN: Input=>DATA.TXT<=");
    EXPECT_EQ(EchoOf({"DATA.TXT", "R", "old", "new"}), "TALVORN: Input=>DATA.TXT R old new<=");
    // Escapes and case stay as typed.
    EXPECT_EQ(EchoOf({"a~b.txt", "rP", "a~b", "$G", "100$p"}), "TALVORN: Input=>a~b.txt rP a~b $G 100$p<=");
    // A parameter holding blanks, and an empty one, are joined by one blank each.
    EXPECT_EQ(EchoOf({"my data.txt", "", "x"}), "TALVORN: Input=>my data.txt  x<=");
}

TEST(CommandLineText, CutsALongEchoTo255Characters)
{
    const std::string prefix = "TALVORN: Input=>";  // 16 characters
    // The parameter fills the text: its blank is cut off, so its own last kept
    // character becomes "<" and there is no room for "=".
    EXPECT_EQ(EchoOf({std::string(300, 'x')}), prefix + std::string(238, 'x') + "<");
    EXPECT_EQ(EchoOf({"a", std::string(300, 'y'), "never"}), prefix + "a " + std::string(236, 'y') + "<");
    // The blank after the parameter is the 255th character: it becomes "<" and "=" is cut.
    EXPECT_EQ(EchoOf({std::string(238, 'z')}), prefix + std::string(238, 'z') + "<");
    // One shorter: "=" is the 255th character.
    EXPECT_EQ(EchoOf({std::string(237, 'z')}), prefix + std::string(237, 'z') + "<=");
}

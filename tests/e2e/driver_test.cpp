#include <gtest/gtest.h>

#include "support/e2e.h"

TEST(Driver, ReplaceKeepsPreviousFileAsFirstBackup)
{
    ScratchDir dir;
    WriteBytes(dir / "DATA.TXT", "alpha\r\nbeta\r\n");
    RunResult run = RunTalvorn(dir.Path, {"DATA.TXT", "R", "beta", "gamma"});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{
                                         {"DATA.TXT", "alpha\r\ngamma\r\n"}, {"DATA.001", "alpha\r\nbeta\r\n"}}));
}

TEST(Driver, TooFewParametersAreEchoedAndRefused)
{
    ScratchDir dir;
    RunResult run = RunTalvorn(dir.Path, {});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(LogMessages(dir.Path), (std::vector<std::string>{
                                         "TALVORN: Input=<=", "TALVORN: Too few parameters, minimum of 3 required"}));
}

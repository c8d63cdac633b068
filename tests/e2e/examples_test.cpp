// The scripts in examples/ run against the built program, so that what they show
// stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "support/console.h"
#include "support/e2e.h"

namespace {

const fs::path Examples = TALVORN_EXAMPLES_DIR;

std::map<std::string, std::string> WithoutBackups(std::map<std::string, std::string> files)
{
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("app.0"); });
    return files;
}

ConsoleResult Provision(const fs::path& dir)
{
    return RunCommand(dir, {"sh", (Examples / "provision.sh").string(), dir.string()}, ErrorTo::Pipe,
                      {{"TALVORN", TALVORN_PATH}});
}

}  // namespace

TEST(Examples, ProvisionScriptUsesEveryFunctionAndCanRunAgain)
{
    ScratchDir dir;
    ConsoleResult first = Provision(dir.Path);
    EXPECT_EQ(first.ExitCode, 0) << first.ErrorOutput;
    EXPECT_EQ(first.ErrorOutput, "");
    const std::string provisioned = "# managed by provision.sh - do not edit by hand\n"
                                    "[server]\n"
                                    "host=0.0.0.0\n"
                                    "port=9090\n"
                                    "timeout=30\n"
                                    "log level=warning\n"
                                    "\n"
                                    "[paths]\n"
                                    "data=/var/lib/example\n"
                                    "\n"
                                    "[features]\n"
                                    "cache=on\n";
    std::map<std::string, std::string> files = DirContents(dir.Path);
    EXPECT_EQ(WithoutBackups(files), (std::map<std::string, std::string>{{"app.conf", provisioned}}))
        << "no log, no hold file";
    // One backup per changing step, the first one the file as shipped.
    EXPECT_EQ(files.size(), 10u);
    EXPECT_EQ(files["app.001"], ReadBytes(Examples / "app.conf"));
    EXPECT_EQ(files["app.009"], provisioned.substr(0, provisioned.size() - std::string("cache=on\n").size()));
    EXPECT_TRUE(first.Output.ends_with(provisioned)) << first.Output;

    ConsoleResult again = Provision(dir.Path);
    EXPECT_EQ(again.ExitCode, 0) << again.ErrorOutput;
    EXPECT_EQ(DirContents(dir.Path), files) << "a second run changes nothing";
    EXPECT_TRUE(again.Output.starts_with("port: already moved\n")) << again.Output;
}

TEST(Examples, ProvisionScriptStopsAtAnAmbiguousFile)
{
    ScratchDir dir;
    const std::string twice = "[server]\nport=8080\n[admin]\nport=8080\n";
    WriteBytes(dir / "app.conf", twice);
    ConsoleResult run = Provision(dir.Path);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.ErrorOutput, "provision: port=8080 is set more than once in app.conf; not touched\n");
    EXPECT_EQ(DirContents(dir.Path), (std::map<std::string, std::string>{{"app.conf", twice}}));
}

TEST(Examples, ProvisionScriptReportsARefusedEdit)
{
    ScratchDir dir;
    WriteBytes(dir / "app.conf", "port=8080\n");
    WriteBytes(dir / "app.GET", "left by a killed run\n");
    ConsoleResult run = Provision(dir.Path);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.ErrorOutput.find("talvorn app.conf R port=8080 port=9090 ended with exit code 1"),
              std::string::npos)
        << run.ErrorOutput;
    EXPECT_EQ(LogMessages(dir.Path),
              (std::vector<std::string>{"TALVORN: Hold file app.GET already exists, app.conf not changed"}));
    EXPECT_EQ(ReadBytes(dir / "app.conf"), "port=8080\n");
    EXPECT_EQ(ReadBytes(dir / "app.GET"), "left by a killed run\n");
}

namespace {

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The words of a line as the Windows build splits a command line: runs of
// characters above 32.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (static_cast<unsigned char>(c) > 32) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

struct BatchRun {
    std::vector<std::string> Echoed;
    std::vector<std::vector<std::string>> Calls;  // the talvorn calls, in order
    bool Understood = true;
};

// Runs the batch file in dir, with just the commands the example may use: REM,
// @ECHO OFF, ECHO, labels, GOTO, IF [NOT] ERRORLEVEL n GOTO, and talvorn calls.
BatchRun RunBatch(const fs::path& dir, const std::string& script)
{
    std::vector<std::string> lines;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    auto labelAt = [&](const std::string& label) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].starts_with(":") && Upper(lines[i].substr(1)) == Upper(label))
                return i;
        return lines.size();
    };
    BatchRun run;
    int errorLevel = 0;
    for (std::size_t at = 0; at < lines.size() && run.Calls.size() < 100;) {
        std::vector<std::string> words = Words(lines[at]);
        ++at;
        if (words.empty() || Upper(words[0]) == "REM" || words[0].starts_with(":") ||
            Upper(lines[at - 1]) == "@ECHO OFF")
            continue;
        std::string command = Upper(words[0]);
        if (command == "ECHO") {
            run.Echoed.push_back(lines[at - 1].substr(lines[at - 1].find_first_not_of(' ') + 5));
        } else if (command == "GOTO" && words.size() == 2) {
            at = labelAt(words[1]);
        } else if (command == "IF") {
            bool negate = words.size() == 6 && Upper(words[1]) == "NOT";
            std::size_t k = negate ? 2 : 1;
            if (words.size() != k + 4 || Upper(words[k]) != "ERRORLEVEL" || Upper(words[k + 2]) != "GOTO") {
                run.Understood = false;
                break;
            }
            if ((errorLevel >= std::stoi(words[k + 1])) != negate)
                at = labelAt(words[k + 3]);
        } else if (words[0] == "talvorn") {
            std::vector<std::string> params(words.begin() + 1, words.end());
            run.Calls.push_back(params);
            errorLevel = RunTalvorn(dir, params).ExitCode;
        } else {
            run.Understood = false;
            break;
        }
    }
    return run;
}

}  // namespace

TEST(Examples, BatchFileEscapesGiveTheCharactersItNeeds)
{
    std::string script = ReadBytes(Examples / "provision.bat");
    ASSERT_FALSE(script.empty());
    ScratchDir dir;
    WriteBytes(dir / "APP.CONF", ReadBytes(Examples / "app.conf"));
    BatchRun first = RunBatch(dir.Path, script);
    ASSERT_TRUE(first.Understood);
    EXPECT_EQ(first.Echoed, (std::vector<std::string>{"APP.CONF provisioned"}));
    EXPECT_EQ(first.Calls.size(), 7u);
    const std::string provisioned = "# managed by provision.bat\n"
                                    "[server]\n"
                                    "host=localhost\n"
                                    "port=9090\n"
                                    "log level=warning\n"
                                    "disk limit=90%\n"
                                    "log format=<time> <message>\n"
                                    "\n"
                                    "[paths]\n"
                                    "data=/var/lib/example\n";
    std::map<std::string, std::string> files = DirContents(dir.Path);
    EXPECT_EQ(files["APP.CONF"], provisioned);
    EXPECT_EQ(files.size(), 7u) << "APP.CONF and six backups, no log";

    BatchRun again = RunBatch(dir.Path, script);
    EXPECT_EQ(again.Echoed, first.Echoed);
    EXPECT_EQ(DirContents(dir.Path), files) << "a second run changes nothing";
}

namespace {

ConsoleResult SetKey(const fs::path& dir, const std::string& key, const std::string& value)
{
    return RunCommand(dir, {"sh", (Examples / "setkey.sh").string(), "app.conf", key, value}, ErrorTo::Pipe,
                      {{"TALVORN", TALVORN_PATH}});
}

}  // namespace

// The recipe for KEY=VALUE: exactly the line that sets KEY, whatever it held, and
// nothing on a second run.
TEST(Examples, SetKeyChangesOnlyTheLineOfThatKey)
{
    struct Case {
        const char* Name;
        std::string Before;
        std::string Key, Value;
        std::string After;  // empty: the file is not changed
        int Exit;
    };
    const std::string lookalikes = "[server]\nadmin_port=8081\n#port=80\nports=1\nport=8080\nport =7\n";
    const Case cases[] = {
        {"old value replaced", lookalikes, "port", "9090",
         "[server]\nadmin_port=8081\n#port=80\nports=1\nport=9090\nport =7\n", 0},
        {"value already set", "port=9090\n", "port", "9090", "", 0},
        {"key added at the end", "[server]\nadmin_port=8081\n", "port", "9090",
         "[server]\nadmin_port=8081\nport=9090\n", 0},
        {"CR LF file", "host=a\r\nport=1\r\n", "port", "2", "host=a\r\nport=2\r\n", 0},
        {"value with blanks and letter case", "log level=Info\nlog levels=x\n", "log level", "Warning",
         "log level=Warning\nlog levels=x\n", 0},
        {"escape in the new value", "port=1\n", "port", "$P", "", 2},
        {"escape in the old line", "path=~/data\n", "path", "/srv", "", 2},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        WriteBytes(dir / "app.conf", c.Before);
        ConsoleResult first = SetKey(dir.Path, c.Key, c.Value);
        EXPECT_EQ(first.ExitCode, c.Exit) << c.Name << ": " << first.ErrorOutput;
        std::map<std::string, std::string> files = DirContents(dir.Path);
        if (c.After.empty()) {
            EXPECT_EQ(files, (std::map<std::string, std::string>{{"app.conf", c.Before}})) << c.Name;
            continue;
        }
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"app.conf", c.After}, {"app.001", c.Before}})) << c.Name;
        ConsoleResult again = SetKey(dir.Path, c.Key, c.Value);
        EXPECT_EQ(again.ExitCode, 0) << c.Name;
        EXPECT_EQ(DirContents(dir.Path), files) << c.Name << ": a second run changes nothing";
    }
}

// The changing runs that the failure, crash and interruption tests take apart,
// each on the same small directory.
#pragma once

#include <string>
#include <vector>

#include "reliability/safety.h"

struct EditCase {
    const char* Label;
    std::vector<std::string> Params;
    int Repeats = 1;  // how often the fixture's lines stand in the target
};

// The older backup of the fixture that a run with --keep 1 removes after success.
inline std::string TrimmedBy(const EditCase& edit)
{
    return edit.Params.size() >= 2 && edit.Params[0] == "--keep" && edit.Params[1] == "1" ? "DATA.001" : "";
}

// A command for --validate that lets the new contents through ("~" is a blank, as
// everywhere in the parameters: the cases run on a Windows command line too).
inline std::string PassingValidator()
{
#ifdef _WIN32
    // The program itself, which finds no such line there.
    return fs::absolute(fs::path(TALVORN_PATH)).make_preferred().string() + "~%s~F~nothing";
#else
    return "test~-s~%s";
#endif
}

inline const std::vector<EditCase>& EditCases()
{
    static const std::vector<EditCase> cases{
        {"ReplaceLines", {"DATA.TXT", "R", "beta", "BETA~TWO"}},
        {"ChangeText", {"DATA.TXT", "C", "alp", "ALP"}},
        {"DeleteLines", {"DATA.TXT", "D", "gamma"}},
        {"AddAtEnd", {"DATA.TXT", "A", "a~new~last~line"}},
        {"AddAtTop", {"DATA.TXT", "A", "a~new~first~line", "TOF"}},
        // A command looks at the new contents before they take the target's place.
        {"ReplaceLinesValidated", {"--validate", PassingValidator(), "DATA.TXT", "R", "beta", "BETA~TWO"}},
        // Over a megabyte: the file is read and written in pieces of a megabyte.
        {"ReplaceLinesLarge", {"DATA.TXT", "R", "beta", "BETA~TWO"}, 60000},
        {"AddAtEndLarge", {"DATA.TXT", "A", "a~new~last~line"}, 60000},
        // The older backup goes once the new one stands.
        {"ReplaceLinesKeepOne", {"--keep", "1", "DATA.TXT", "R", "beta", "BETA~TWO"}},
        // Several edits, each on the new contents of the one before, and one commit.
        {"EditList", {"--edits", "EDITS.LST", "DATA.TXT"}},
    };
    return cases;
}

inline const std::string FixtureText = "alpha\r\nbeta\r\ngamma\r\n";

inline std::string FixtureBytes(const EditCase& edit)
{
    std::string bytes;
    for (int i = 0; i < edit.Repeats; ++i)
        bytes += FixtureText;
    return bytes;
}

// The target with an older backup, another file and a log beside it: none of them
// may be touched by a run on the target, whatever happens to it.
inline void MakeFixture(const fs::path& dir, const EditCase& edit)
{
    WriteBytes(dir / "DATA.TXT", FixtureBytes(edit));
    WriteBytes(dir / "DATA.001", "an older backup\r\n");
    WriteBytes(dir / "OTHER.TXT", "another file\r\n");
    WriteBytes(dir / "TALVORN.LOG", "1/2/26 3:04:05 TALVORN: an earlier line\r\n");
    if (edit.Params[0] == "--edits")
        WriteBytes(dir / "EDITS.LST", "R beta BETA~TWO\nA a~new~first~line TOF\nD gamma\nA a~new~last~line\n");
}

inline EditFacts FixtureFacts() { return EditFacts{"DATA.TXT", "DATA.GET", "DATA.002", "", false}; }

// The facts with the new contents, taken from an undisturbed run.
inline EditFacts FactsAfterCleanRun(const EditCase& edit)
{
    ScratchDir dir;
    MakeFixture(dir.Path, edit);
    RunResult run = RunTalvorn(dir.Path, edit.Params);
    EditFacts facts = FixtureFacts();
    if (run.ExitCode == 0 && fs::exists(dir / "DATA.002")) {
        facts.NewBytes = ReadBytes(dir / "DATA.TXT");
        facts.NewKnown = true;
    }
    return facts;
}

inline std::string Joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const auto& problem : problems)
        text += "\n  " + problem;
    return text;
}

// Another local user (uid and gid 65534) against a run of root: a field of its own
// for every attack, with a private file of root's as the prize beside the directory
// that the attacker may write, and the checks of what the run may have done.
#pragma once

#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e.h"

constexpr uid_t OtherUser = 65534;

// The directory the attacker may write: shared and sticky, or the attacker's own.
enum class Arena { Sticky, Owned };
const char* ArenaName(Arena arena);
inline void PrintTo(Arena arena, std::ostream* out) { *out << ArenaName(arena); }

// The bytes of the prize: no file the attacker can read may hold any of its pieces
// that the target does not hold as well ("beta" makes an R through a link change it).
inline const std::vector<std::string> PrizePieces{"PRIZE-7f3a9c", "secret of root", "after the mark"};
inline const std::string PrizeBytes = "PRIZE-7f3a9c secret of root\r\nbeta\r\n\x1a"
                                      "after the mark\r\n";
inline const std::string TargetBytes = "alpha\r\nbeta\r\n";

// top (root's, 0755): PRIZE (root's, 0600), NOTE.TXT (root's, 0644), sticky/ (root's,
// 01777) and owned/ (the attacker's, 0755); DATA.TXT (root's, 0644) in the arena.
struct Field {
    ScratchDir Top;
    Arena Kind;
    fs::path Dir;  // the arena
    explicit Field(Arena kind);
};

// Called from a test's SetUp: skips the test, with the reason, unless this process
// is root and can become the other user and trace a run.
void SkipUnlessAttacksCanRun();

// Runs a shell script as the other user in dir; its exit code.
int AsOtherUser(const fs::path& dir, const std::string& script);

// Every entry under top but inside the arena: kind, owner, group, rights, file and bytes.
using TreeState = std::map<std::string, std::string>;
TreeState OutsideState(const Field& field);

// What a run did, checked against what the attacker must not gain: every problem found.
struct AttackFacts {
    TreeState OutsideBefore;
    int ExitCode = 0;  // 124: the run was stopped because it hung
};
std::vector<std::string> CheckAttack(const Field& field, const AttackFacts& facts, int& changedOutside);

// A run of root's started in dir with a wrapper in front, under a time limit, with
// its standard output in a file.
struct Started {
    pid_t Pid = -1;
    fs::path Output;
};
Started StartRoot(const fs::path& dir, const std::vector<std::string>& wrapper, const std::vector<std::string>& params,
                  const fs::path& output);
// Exit code, or -1 while it runs and wait is false.
int EndOf(const Started& run, bool wait);

// The traced line of the call that strace holds (inject=CALL:delay_exit=...), once
// the trace shows it; "" while it has not.
std::string PausedLine(const fs::path& trace);

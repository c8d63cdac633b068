// Starts a program as a child process: the one place where the tests and the
// whole-edit fuzzer make a process (POSIX). It needs nothing of GoogleTest, so the
// fuzzer can build it too.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct Launch {
    std::vector<std::string> Argv;  // Argv[0] is looked up in PATH unless it holds a slash
    std::string Dir;  // the child's working directory
    int Input = -1;  // a descriptor that becomes its standard input; -1 keeps this one's
    int Output = -1;  // a descriptor that becomes its standard output
    std::string OutputFile;  // or, with Output -1, a file made afresh for it; neither keeps this one's
    int ErrorOutput = -1;  // a descriptor that becomes its standard error; -1 keeps this one's
    std::vector<int> Close;  // this side's ends of the pipes, closed in the child
    std::vector<std::pair<std::string, std::string>> Env;  // added to its environment
};

// The child's process id, or -1 when there is none. A child that cannot take its
// output or its directory ends with 126, one whose program does not start with 127.
pid_t StartChild(const Launch& launch);
// The child's wait status once it has ended.
int WaitChild(pid_t child);
// The exit code in a wait status, or 128 and the number of the signal that ended it.
int ExitCodeOf(int status);
